#pragma once
// The data views of the main window: puts the pages "实时数据", "历史数据", "报警信息" and
// "统计报表" into the window's view tabs in place of their empty pages, keeps them on the
// selected station, and refills them when the station changes, when a real-time record of the
// selected station is stored (communication instance) and on the minute refresh (viewing
// instance). The history page's station requests go through the command layer.
// Threading: user-interface thread only.
#include <QObject>

class AlarmPage;
class CommunicationService;
class HistoryPage;
class QTabWidget;
class RealTimePage;
class ReportPages;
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
    bool m_refreshQueued = false;
};
