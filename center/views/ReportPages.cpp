/*
 * Builds the report tabs, one for each kPages entry. Each tab has its own GridTableModel, date
 * picker, build and export buttons, grid view, and a report builder that writes into that model's
 * builder grid. Build hands the page's date and view width to the matching Show…Report inside the
 * model's fill. Export passes the model's grid to ExportFlow with the page's layout. The station
 * set on the widget reaches a builder only when that page is built.
 */
#include "ReportPages.h"

#include "Clock.h"
#include "DailyConcentrationReport.h"
#include "DailyDischargeReport.h"
#include "ExportFlow.h"
#include "GridTableModel.h"
#include "GridView.h"
#include "HourlyConcentrationReport.h"
#include "HourlyFlowReport.h"
#include "MonthlyDischargeReport.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The texts and object names of one page; kPages is indexed by Page value, so its entries must
// stay in enum order.
struct PageInfo {
    const char *caption;
    const char *pickerName;
    const char *pickerLabel;
    const char *pickerFormat;
    const char *gridName;
    GridExport::Layout layout;
};
const PageInfo kPages[ReportPages::PageCount] = {
    {"浓度小时报表", "DailyReportTime", "选择日期：", "yyyy-MM-dd", "DailyReportGrid", GridExport::Layout::Report},
    {"流量小时报表", "DailyReportTime2", "选择日期：", "yyyy-MM-dd", "DailyReportGrid2", GridExport::Layout::Report},
    {"排放量日报表", "MonthlyReportTime", "选择月份", "yyyy-MM", "MonthlyReportGrid", GridExport::Layout::Table},
    {"排污浓度日报表", "MonthlyReportTime2", "选择月份", "yyyy-MM", "MonthlyReportGrid2", GridExport::Layout::Table},
    {"排污量月报表", "YearlyReportTime", "选择年份：", "yyyy", "YearlyReportGrid", GridExport::Layout::Table},
};
} // namespace

// The builder is owned here; widget and the controls laid out in it are handed to the tab widget
// by addTab.
struct ReportPages::ReportPage {
    QWidget *widget = nullptr;
    GridTableModel *model = nullptr;
    GridView *view = nullptr;
    QDateEdit *picker = nullptr;
    QPushButton *build = nullptr;
    QPushButton *exportButton = nullptr;
    std::unique_ptr<ReportBuilder> builder;
};

ReportPages::ReportPages(QWidget *parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("统计报表"));
    for (int p = 0; p < PageCount; ++p) {
        const PageInfo &info = kPages[p];
        auto page = std::make_unique<ReportPage>();
        page->widget = new QWidget;
        page->widget->setObjectName(QString::fromUtf8(info.caption));
        page->model = new GridTableModel(page->widget);
        Grid &grid = page->model->gridForBuilders();
        // The builder's class is chosen by page, and build static_casts back to that class, so
        // this switch and the one in build must agree. PageCount shares the last case only so that
        // every enumerator is covered.
        switch (Page(p)) {
        case HourlyConcentration:
            page->builder = std::make_unique<HourlyConcentrationReport>(grid);
            break;
        case HourlyFlow:
            page->builder = std::make_unique<HourlyFlowReport>(grid);
            break;
        case DailyDischarge:
            page->builder = std::make_unique<DailyDischargeReport>(grid);
            break;
        case DailyConcentration:
            page->builder = std::make_unique<DailyConcentrationReport>(grid);
            break;
        case MonthlyDischarge:
        case PageCount:
            page->builder = std::make_unique<MonthlyDischargeReport>(grid);
            break;
        }
        auto *layout = new QVBoxLayout(page->widget);
        auto *bar = new QHBoxLayout;
        // Each picker starts at Clock's today. The display format shows a day, a month or a year,
        // but build passes the whole QDate the picker holds.
        page->picker = new QDateEdit(Clock::now().date());
        page->picker->setObjectName(QString::fromLatin1(info.pickerName));
        page->picker->setCalendarPopup(true);
        page->picker->setDisplayFormat(QString::fromLatin1(info.pickerFormat));
        bar->addWidget(new QLabel(QString::fromUtf8(info.pickerLabel)));
        bar->addWidget(page->picker);
        page->build = new QPushButton(QStringLiteral("生成报表"));
        // The page number is added to the name, giving cmdReport0 to cmdReport4, and likewise for
        // the export buttons.
        page->build->setObjectName(QStringLiteral("cmdReport%1").arg(p));
        page->exportButton = new QPushButton(QStringLiteral("导出Excel"));
        page->exportButton->setObjectName(QStringLiteral("cmdExport%1").arg(p));
        bar->addWidget(page->build);
        bar->addWidget(page->exportButton);
        bar->addStretch(1);
        layout->addLayout(bar);
        page->view = new GridView;
        page->view->setObjectName(QString::fromLatin1(info.gridName));
        page->view->setGridModel(page->model);
        layout->addWidget(page->view, 1);
        addTab(page->widget, QString::fromUtf8(info.caption));
        // p is captured by value, so each button keeps its own page after the loop moves on.
        connect(page->build, &QPushButton::clicked, this, [this, p] { build(Page(p)); });
        connect(page->exportButton, &QPushButton::clicked, this, [this, p] { exportGrid(Page(p)); });
        m_pages[p] = std::move(page);
    }
}

ReportPages::~ReportPages() = default;

void ReportPages::setStation(const ViewStation &station)
{
    m_station = station;
}

int ReportPages::build(Page page)
{
    ReportPage &p = *m_pages[page];
    // The station reaches the builder only here. A station change therefore leaves built reports
    // alone, and exportGrid still names the station of the report on screen.
    p.builder->setStation(m_station);
    const QDate date = p.picker->date();
    const int width = p.view->widthTwips();
    // The lambda's grid argument is not used; the builder writes through the grid it was
    // constructed with, the model's builder grid.
    return p.model->fill([&](Grid &) {
        switch (page) {
        case HourlyConcentration:
            return static_cast<HourlyConcentrationReport &>(*p.builder).ShowHourlyConcentrationReport(date, width);
        case HourlyFlow:
            return static_cast<HourlyFlowReport &>(*p.builder).ShowHourlyFlowReport(date, width);
        case DailyDischarge:
            return static_cast<DailyDischargeReport &>(*p.builder).ShowDailyDischargeReport(date, width);
        case DailyConcentration:
            return static_cast<DailyConcentrationReport &>(*p.builder).ShowDailyConcentrationReport(date, width);
        // MonthlyDischarge, and PageCount so that every enumerator is handled, leave the switch
        // for the monthly call after it.
        case MonthlyDischarge:
        case PageCount:
            break;
        }
        return static_cast<MonthlyDischargeReport &>(*p.builder).ShowMonthlyDischargeReport(date, width);
    });
}

void ReportPages::exportGrid(Page page)
{
    const ReportPage &p = *m_pages[page];
    // The station the report in the grid was built for.
    const QString name = p.builder->station().name;
    // The sheet title is the station name with a fixed suffix; the layout comes from the page's
    // kPages entry.
    ExportFlow::exportGrid(this, kPages[page].layout, name + QStringLiteral("水质自动监测站日报表"), name,
                           p.model->grid());
}

GridView *ReportPages::grid(Page page) const
{
    return m_pages[page]->view;
}
GridTableModel *ReportPages::model(Page page) const
{
    return m_pages[page]->model;
}
QDateEdit *ReportPages::picker(Page page) const
{
    return m_pages[page]->picker;
}
QPushButton *ReportPages::buildButton(Page page) const
{
    return m_pages[page]->build;
}
QPushButton *ReportPages::exportButton(Page page) const
{
    return m_pages[page]->exportButton;
}
