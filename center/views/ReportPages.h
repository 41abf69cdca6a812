#pragma once
// The page "统计报表" with its five report pages, each with its date picker, "生成报表",
// "导出Excel" and its grid.
// Threading: user-interface thread only.
#include "ReportBuilder.h"

#include <QTabWidget>

#include <memory>

class GridTableModel;
class GridView;
class QDateEdit;
class QPushButton;

class ReportPages : public QTabWidget
{
    Q_OBJECT
public:
    enum Page { HourlyConcentration, HourlyFlow, DailyDischarge, DailyConcentration, MonthlyDischarge, PageCount };

    explicit ReportPages(QWidget *parent = nullptr);
    ~ReportPages() override;

    // The station the next report is built for; the reports already built stay.
    void setStation(const ViewStation &station);
    // "生成报表" of a page: its Show…Report with the page's date. Returns what the report
    // returned (records, or -1 when the station has no variable of the report).
    int build(Page page);
    void exportGrid(Page page);

    GridView *grid(Page page) const;
    GridTableModel *model(Page page) const;
    QDateEdit *picker(Page page) const;
    QPushButton *buildButton(Page page) const;
    QPushButton *exportButton(Page page) const;

private:
    struct ReportPage;
    std::unique_ptr<ReportPage> m_pages[PageCount];
    ViewStation m_station;
};
