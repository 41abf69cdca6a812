/*
 * Builds the history page's controls and wires them together. The refresh button fills the shared
 * GridTableModel through the HistoryView builder. The export button hands that model's grid to
 * ExportFlow, and the two request buttons emit requestResend with the chosen dates. The builder
 * writes straight into the model's grid, so every fill goes through GridTableModel::fill, which
 * resets the view and lets it take the new widths and spans afterwards.
 */
#include "HistoryPage.h"

#include "ExportFlow.h"
#include "GridTableModel.h"
#include "GridView.h"
#include "PageControls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// m_builder keeps a reference to the model's grid, so m_model must be constructed first; the
// header declares m_model before m_builder, which fixes that order.
HistoryPage::HistoryPage(QWidget *parent)
    : QWidget(parent), m_model(new GridTableModel(this)), m_builder(m_model->gridForBuilders())
{
    setObjectName(QStringLiteral("历史数据"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    m_start = PageControls::datePicker(QStringLiteral("HisStartTime"));
    m_end = PageControls::datePicker(QStringLiteral("HisEndTime"));
    bar->addWidget(new QLabel(QStringLiteral("起始日期：")));
    bar->addWidget(m_start);
    bar->addWidget(new QLabel(QStringLiteral("终止日期：")));
    bar->addWidget(m_end);
    bar->addSpacing(12);
    m_kinds = PageControls::options(this, bar, QStringLiteral("optDataType"),
                                    {QStringLiteral("分钟数据"), QStringLiteral("小时数据"), QStringLiteral("日数据")});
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
    // The history request sends the kind's data type: 2051 for minutes, 2061 for hours, 2031 for
    // days. The runtime request always sends 2041.
    connect(m_historyRequest, &QPushButton::clicked, this,
            [this] { Q_EMIT requestResend(true, HistoryView::dataType(kind()), m_start->date(), m_end->date()); });
    connect(m_runtimeRequest, &QPushButton::clicked, this,
            [this] { Q_EMIT requestResend(false, 2041, m_start->date(), m_end->date()); });
}

HistoryPage::~HistoryPage() = default;

HistoryView::Kind HistoryPage::kind() const
{
    return PageControls::dataKind(m_kinds);
}

void HistoryPage::setKind(HistoryView::Kind kind)
{
    PageControls::chooseDataKind(m_kinds, kind);
}

int HistoryPage::LoadHistoryData()
{
    // The builder sizes its value columns from the viewport width in twips, which is taken before
    // the fill begins.
    const int width = m_view->widthTwips();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // fill resets the model first and ends the reset through its guard even when the builder
    // returns early; the record count goes back to the caller.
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
