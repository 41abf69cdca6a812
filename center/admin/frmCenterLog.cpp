/*
 * Shows the centre log between two dates in a four-column read-only grid and, on request, deletes
 * entries older than three months. fill asks CenterAdmin::logGrid for the rows of the chosen
 * period and puts them in the grid; it runs when the window is built and on each Refresh. Column
 * widths are fixed percentages of the grid's viewport, worked out again each time the dialog is
 * shown or resized.
 */
#include "frmCenterLog.h"

#include "AdminUi.h"
#include "Ask.h"
#include "CenterAdmin.h"
#include "Clock.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

frmCenterLog::frmCenterLog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCenterLog"));
    setWindowTitle(QStringLiteral("日志记录"));
    setModal(true);

    // Both dates start at today, so the first fill covers today to today.
    const QDate today = Clock::now().date();
    m_from = new QDateEdit(today);
    m_from->setObjectName(QStringLiteral("dtpFrom"));
    m_to = new QDateEdit(today);
    m_to->setObjectName(QStringLiteral("dtpTo"));
    for (QDateEdit *d : {m_from, m_to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_refresh = new QPushButton(QStringLiteral(" 刷新"));
    m_refresh->setObjectName(QStringLiteral("cmdRefresh"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("从")));
    top->addWidget(m_from);
    top->addWidget(new QLabel(QStringLiteral("至")));
    top->addWidget(m_to);
    top->addWidget(m_refresh);
    top->addStretch();

    // The grid starts with CenterAdmin::MinimumRows empty rows; fill then sets the row count to
    // shownRows.
    m_grid = new QTableWidget(CenterAdmin::MinimumRows, 4);
    m_grid->setObjectName(QStringLiteral("grdLog"));
    m_grid->setHorizontalHeaderLabels(
        {QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("内容"), QStringLiteral("操作员")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->hide();
    // The four percentages add up to 100, so the columns fill the viewport and need no horizontal
    // scroll bar.
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_purge = new QPushButton(QStringLiteral(" 删除三个月前的记录"));
    m_purge->setObjectName(QStringLiteral("cmdPurge"));
    m_exit = new QPushButton(QStringLiteral(" 退出"));
    m_exit->setObjectName(QStringLiteral("cmdExit"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    for (QPushButton *b : {m_refresh, m_purge, m_exit})
        b->setAutoDefault(false);
    bottom->addWidget(m_purge);
    bottom->addWidget(m_exit);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);
    resize(760, 560);

    connect(m_refresh, &QPushButton::clicked, this, &frmCenterLog::fill);
    connect(m_purge, &QPushButton::clicked, this, &frmCenterLog::cmdPurge_Click);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::close);
    fill();
    m_from->setFocus();
}

void frmCenterLog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    AdminUi::centre(this);
    sizeColumns();
    m_from->setFocus();
}

void frmCenterLog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    sizeColumns();
}

void frmCenterLog::sizeColumns()
{
    // 15 %, 15 %, 55 % and 15 % of the grid's width.
    const int width = m_grid->viewport()->width();
    const int percent[] = {15, 15, 55, 15};
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnWidth(c, width * percent[c] / 100);
}

void frmCenterLog::fill()
{
    const CenterAdmin::LogGrid grid = CenterAdmin::logGrid(m_from->date(), m_to->date());
    // clearContents deletes the items but keeps the rows; when shownRows is larger than the data,
    // the rows after it stay blank.
    m_grid->clearContents();
    m_grid->setRowCount(grid.shownRows);
    for (int r = 0; r < grid.rows.size(); ++r)
        for (int c = 0; c < 4; ++c)
            m_grid->setItem(r, c, new QTableWidgetItem(grid.rows[r][c]));
    // The label changes only when the read succeeded; otherwise the earlier text stays.
    if (grid.read)
        m_status->setText(grid.label);
}

void frmCenterLog::cmdPurge_Click()
{
    if (!Ask::question(this, QStringLiteral("确认删除三个月前的日志记录吗？")))
        return;
    // An empty result leaves the label unchanged; the grid is not filled again, so Refresh shows
    // the remaining entries.
    if (const std::optional<QString> text = CenterAdmin::purgeOldEntries(Clock::now()))
        m_status->setText(*text);
}
