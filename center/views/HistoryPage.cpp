#include "HistoryPage.h"

#include "Clock.h"
#include "ExportFlow.h"
#include "GridTableModel.h"
#include "GridView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
QDateEdit *datePicker(const QString &name)
{
    auto *edit = new QDateEdit(Clock::now().date());
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}
} // namespace

HistoryPage::HistoryPage(QWidget *parent)
    : QWidget(parent), m_model(new GridTableModel(this)), m_builder(m_model->gridForBuilders())
{
    setObjectName(QStringLiteral("历史数据"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    m_start = datePicker(QStringLiteral("HisStartTime"));
    m_end = datePicker(QStringLiteral("HisEndTime"));
    bar->addWidget(new QLabel(QStringLiteral("起始日期：")));
    bar->addWidget(m_start);
    bar->addWidget(new QLabel(QStringLiteral("终止日期：")));
    bar->addWidget(m_end);
    bar->addSpacing(12);
    m_kinds = new QButtonGroup(this);
    const char *captions[] = {"分钟数据", "小时数据", "日数据"};
    for (int i = 0; i < 3; ++i) {
        auto *option = new QRadioButton(QString::fromUtf8(captions[i]));
        option->setObjectName(QStringLiteral("optDataType%1").arg(i));
        m_kinds->addButton(option, i);
        bar->addWidget(option);
    }
    m_kinds->button(0)->setChecked(true);
    bar->addStretch(1);
    layout->addLayout(bar);
    // The buttons in a row of their own, so the page fits a window on a 1024-pixel screen.
    bar = new QHBoxLayout;
    m_refresh = new QPushButton(QStringLiteral(" 刷新"));
    m_refresh->setObjectName(QStringLiteral("cmdHisRefresh"));
    m_export = new QPushButton(QStringLiteral("导出"));
    m_export->setObjectName(QStringLiteral("cmdHisExport"));
    bar->addWidget(m_refresh);
    bar->addWidget(m_export);
    bar->addStretch(1);
    m_historyRequest = new QPushButton(QStringLiteral("补发历史数据"));
    m_historyRequest->setObjectName(QStringLiteral("cmdGetHistory"));
    m_runtimeRequest = new QPushButton(QStringLiteral("补发运行时间"));
    m_runtimeRequest->setObjectName(QStringLiteral("cmdGetRuntime"));
    bar->addWidget(m_historyRequest);
    bar->addWidget(m_runtimeRequest);
    layout->addLayout(bar);
    m_view = new GridView;
    m_view->setObjectName(QStringLiteral("HistoryDataGrid"));
    m_view->setGridModel(m_model);
    layout->addWidget(m_view, 1);

    connect(m_refresh, &QPushButton::clicked, this, [this] { LoadHistoryData(); });
    connect(m_export, &QPushButton::clicked, this, &HistoryPage::exportGrid);
    connect(m_historyRequest, &QPushButton::clicked, this,
            [this] { Q_EMIT requestResend(true, HistoryView::dataType(kind()), m_start->date(), m_end->date()); });
    connect(m_runtimeRequest, &QPushButton::clicked, this,
            [this] { Q_EMIT requestResend(false, 2041, m_start->date(), m_end->date()); });
}

HistoryPage::~HistoryPage() = default;

HistoryView::Kind HistoryPage::kind() const
{
    switch (m_kinds->checkedId()) {
    case 0:
        return HistoryView::Kind::Minute;
    case 1:
        return HistoryView::Kind::Hour;
    default:
        return HistoryView::Kind::Day;
    }
}

void HistoryPage::setKind(HistoryView::Kind kind)
{
    m_kinds->button(kind == HistoryView::Kind::Minute ? 0 : kind == HistoryView::Kind::Hour ? 1 : 2)->setChecked(true);
}

int HistoryPage::LoadHistoryData()
{
    const int width = m_view->widthTwips();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int records =
        m_model->fill([&](Grid &) { return m_builder.LoadHistoryData(m_start->date(), m_end->date(), kind(), width); });
    QApplication::restoreOverrideCursor();
    return records;
}

void HistoryPage::exportGrid()
{
    const QString name = m_builder.station().name;
    ExportFlow::exportGrid(this, GridExport::Layout::Plain, name + QStringLiteral("水质自动监测站日报表"), name,
                           m_model->grid());
}
