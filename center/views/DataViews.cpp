/*
 * Creates the seven pages, puts each into the tab widget, and connects tab changes, stored
 * real-time records and the history page's resend requests. followSelection only hands the
 * selected station to every page; SelectStation adds the reads that follow a new selection. Stored
 * records of the selected station are coalesced into one refresh queued on the event loop.
 * Switching tabs resets the history and compare kinds to minute data, rereads the alarms, or
 * refills the station-compare variables.
 */
#include "DataViews.h"

#include "AlarmPage.h"
#include "ChartPage.h"
#include "CommandBuilder.h"
#include "CommunicationService.h"
#include "ComparePage.h"
#include "HistoryPage.h"
#include "RealTimePage.h"
#include "ReportPages.h"
#include "StationComparePage.h"

#include <QTabWidget>
#include <QTimer>

DataViews::DataViews(CommunicationService &service, QTabWidget *tabs, QObject *parent)
    : QObject(parent), m_service(service), m_tabs(tabs)
{
    setObjectName(QStringLiteral("DataViews"));
    // The pages are created without a parent; the tab widget takes them over when place adds or
    // inserts them.
    m_realTime = new RealTimePage;
    m_history = new HistoryPage;
    m_alarms = new AlarmPage;
    m_reports = new ReportPages;
    m_chart = new ChartPage;
    m_compare = new ComparePage;
    m_stations = new StationComparePage;
    place(m_realTime, QStringLiteral("实时数据"));
    place(m_history, QStringLiteral("历史数据"));
    place(m_alarms, QStringLiteral("报警信息"));
    place(m_chart, QStringLiteral("数据曲线"));
    place(m_reports, QStringLiteral("统计报表"));
    place(m_compare, QStringLiteral("数据比较"));
    place(m_stations, QStringLiteral("站点比较"));
    connect(m_tabs, &QTabWidget::currentChanged, this, &DataViews::tabChanged);
    connect(&m_service, &CommunicationService::realTimeStored, this, &DataViews::realTimeStored);
    connect(m_history, &HistoryPage::requestResend, this, &DataViews::requestResend);
    // A station selected before the views exist is handed to the pages now, without reading data.
    if (m_service.sites().hasSelection())
        followSelection();
}

DataViews::~DataViews() = default;

void DataViews::place(QWidget *page, const QString &caption)
{
    // The window holds an empty page of that caption until a view takes its place.
    int index = -1;
    // The loop does not stop at a match, so with duplicate captions the last tab of that caption
    // is replaced.
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->tabText(i) == caption)
            index = i;
    if (index < 0) {
        m_tabs->addTab(page, caption);
        return;
    }
    QWidget *old = m_tabs->widget(index);
    const bool current = m_tabs->currentIndex() == index;
    // Blocking signals keeps currentChanged, and so tabChanged, from running for the index shifts
    // of the swap.
    const QSignalBlocker quiet(m_tabs);
    // Inserting first moves the old page to index + 1, where removeTab takes it out; removeTab
    // does not delete it, hence the delete.
    m_tabs->insertTab(index, page, caption);
    m_tabs->removeTab(index + 1);
    delete old;
    // The swap may move the current tab, so it is set back when the replaced page was showing.
    if (current)
        m_tabs->setCurrentIndex(index);
}

ViewStation DataViews::station() const
{
    const SiteRecord &selected = m_service.sites().selected();
    return {selected.siteName, selected.sid};
}

void DataViews::followSelection()
{
    const ViewStation s = station();
    m_realTime->setStation(s); // clears the paging times
    m_history->setStation(s);
    m_alarms->setStation(s);
    m_reports->setStation(s);
    m_chart->setStation(s);
    m_compare->setStation(s);
    m_stations->setStation(s);
}

void DataViews::SelectStation()
{
    if (!m_service.sites().hasSelection())
        return;
    followSelection();
    // The chart's variable list is rebuilt for the new station with none ticked.
    m_chart->fillVariables();
    // The other stations the user may see: the site list holds only those.
    QStringList others;
    const QString current = m_service.sites().selectedName();
    for (const SiteRecord &r : m_service.sites().records())
        if (r.siteName != current)
            others << r.siteName;
    m_stations->setOtherStations(others);
    // Only a showing station-compare page is refilled now; otherwise tabChanged fills it when it
    // is opened.
    if (m_tabs->currentWidget() == m_stations)
        m_stations->fillVariables();
    m_alarms->ShowAlarmList();
    m_realTime->ShowRealTimeData(RealTimeView::Direction::None);
}

void DataViews::RefreshViews()
{
    if (m_service.sites().hasSelection())
        m_realTime->ShowRealTimeData(RealTimeView::Direction::None);
}

void DataViews::tabChanged(int index)
{
    QWidget *page = m_tabs->widget(index);
    if (page == m_history)
        m_history->setKind(HistoryView::Kind::Minute);
    else if (page == m_alarms)
        m_alarms->ShowAlarmList();
    else if (page == m_compare)
        m_compare->setKind(HistoryView::Kind::Minute);
    else if (page == m_stations)
        m_stations->fillVariables();
}

void DataViews::realTimeStored(const QString &sid)
{
    // While a refresh is queued, further records are ignored; records of other stations never
    // refresh.
    if (!m_service.sites().hasSelection() || sid != m_service.sites().selected().sid || m_refreshQueued)
        return;
    // A drain stores many records of one station at once: the page is read once after it.
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before the read, so a record stored during the refresh queues a new
        // one.
        m_refreshQueued = false;
        RefreshViews();
    });
}

void DataViews::requestResend(bool history, int cn, QDate start, QDate end)
{
    SiteList &sites = m_service.sites();
    // Only to a connected station.
    if (!sites.hasSelection() || !CheckStationLink(sites.selected()))
        return;
    // history chooses between the history and the runtime request; the command goes to the
    // service's send queue.
    BuildTextCommand(sites.selected(), history ? CommandKind::HistoryRequest : CommandKind::RuntimeRequest, cn, start,
                     end, m_service.sendQueue());
}
