/*
 * Builds the alarm page: a bar with the two date pickers and the refresh and export buttons above
 * a GridView, all showing one GridTableModel. An AlarmList writes into the model's builder grid;
 * refreshing runs it through the model's fill with the dates as they stand at that moment, and
 * exporting hands the model's grid, named after the builder's station, to ExportFlow.
 */
#include "AlarmPage.h"

#include "ExportFlow.h"
#include "GridTableModel.h"
#include "GridView.h"
#include "PageControls.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AlarmPage::AlarmPage(QWidget *parent)
    : QWidget(parent), m_model(new GridTableModel(this)), m_builder(m_model->gridForBuilders())
{
    setObjectName(QStringLiteral("报警信息"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    m_start = PageControls::datePicker(QStringLiteral("SiteLogStartTime"));
    m_end = PageControls::datePicker(QStringLiteral("SiteLogEndTime"));
    bar->addWidget(new QLabel(QStringLiteral("起始日期：")));
    bar->addWidget(m_start);
    bar->addWidget(new QLabel(QStringLiteral("终止日期：")));
    bar->addWidget(m_end);
    m_refresh = new QPushButton(QStringLiteral(" 刷新"));
    m_refresh->setObjectName(QStringLiteral("cmdAlarmRefresh"));
    m_export = new QPushButton(QStringLiteral("导出"));
    m_export->setObjectName(QStringLiteral("cmdAlarmExport"));
    bar->addWidget(m_refresh);
    bar->addWidget(m_export);
    bar->addStretch(1);
    layout->addLayout(bar);
    m_view = new GridView;
    m_view->setObjectName(QStringLiteral("SiteLogGrid"));
    m_view->setGridModel(m_model);
    layout->addWidget(m_view, 1);
    // The dates are read on each click, not when the page is built.
    connect(m_refresh, &QPushButton::clicked, this, [this] { ShowAlarmList(); });
    connect(m_export, &QPushButton::clicked, this, &AlarmPage::exportGrid);
}

AlarmPage::~AlarmPage() = default;

int AlarmPage::ShowAlarmList()
{
    // The builder writes into the grid it was built with, so the Grid handed to the lambda goes
    // unused; the alarm count is passed back.
    return m_model->fill([&](Grid &) { return m_builder.ShowAlarmList(m_start->date(), m_end->date()); });
}

void AlarmPage::exportGrid()
{
    // The name of the station last given through setStation, passed twice to the export.
    const QString name = m_builder.station().name;
    ExportFlow::exportGrid(this, GridExport::Layout::Plain, name, name, m_model->grid());
}
