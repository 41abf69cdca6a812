#pragma once
// The data views of the main window: puts the pages "实时数据", "历史数据", "报警信息",
// "数据曲线", "统计报表", "数据比较" and "站点比较" into the window's view tabs in place of their
// empty pages, keeps them on the selected station (the chart's variables and the other
// stations to compare with follow it), and refills them when the station changes, when a
// real-time record of the
// selected station is stored (communication instance) and on the minute refresh (viewing
// instance). The history page's station requests go through the command layer.
// Threading: user-interface thread only.
#include <QObject>

class AlarmPage;
class ChartPage;
class ComparePage;
class CommunicationService;
class HistoryPage;
class QTabWidget;
class RealTimePage;
class ReportPages;
class StationComparePage;
struct ViewStation;

class DataViews : public QObject
{
    Q_OBJECT
public:
    DataViews(CommunicationService &service, QTabWidget *tabs, QObject *parent = nullptr);
    ~DataViews() override;

    // A station was selected in the tree: the paging times are cleared, then the alarm list
    // and the newest real-time page are read.
    void SelectStation();
    // The minute refresh of a viewing instance: the newest real-time page again.
    void RefreshViews();

    RealTimePage *realTimePage() const { return m_realTime; }
    HistoryPage *historyPage() const { return m_history; }
    AlarmPage *alarmPage() const { return m_alarms; }
    ReportPages *reportPages() const { return m_reports; }
    ChartPage *chartPage() const { return m_chart; }
    ComparePage *comparePage() const { return m_compare; }
    StationComparePage *stationComparePage() const { return m_stations; }

private:
    ViewStation station() const;
    // The pages take the selected station, without reading anything.
    void followSelection();
    void place(QWidget *page, const QString &caption);
    void tabChanged(int index);
    void realTimeStored(const QString &sid);
    void requestResend(bool history, int cn, QDate start, QDate end);

    CommunicationService &m_service;
    QTabWidget *m_tabs;
    RealTimePage *m_realTime;
    HistoryPage *m_history;
    AlarmPage *m_alarms;
    ReportPages *m_reports;
    ChartPage *m_chart;
    ComparePage *m_compare;
    StationComparePage *m_stations;
    bool m_refreshQueued = false;
};
