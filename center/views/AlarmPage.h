#pragma once
// The page "报警信息": the dates SiteLogStartTime and SiteLogEndTime, the buttons " 刷新" and
// "导出", and SiteLogGrid.
// Threading: user-interface thread only.
#include "AlarmList.h"

#include <QWidget>

class GridTableModel;
class GridView;
class QDateEdit;
class QPushButton;

class AlarmPage : public QWidget
{
    Q_OBJECT
public:
    explicit AlarmPage(QWidget *parent = nullptr);
    ~AlarmPage() override;

    void setStation(const ViewStation &station) { m_builder.setStation(station); }
    // ShowAlarmList with the page's dates.
    int ShowAlarmList();
    void exportGrid();

    GridView *grid() const { return m_view; }
    GridTableModel *model() const { return m_model; }
    QDateEdit *startDate() const { return m_start; }
    QDateEdit *endDate() const { return m_end; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *exportButton() const { return m_export; }

private:
    GridTableModel *m_model;
    AlarmList m_builder;
    GridView *m_view;
    QDateEdit *m_start, *m_end;
    QPushButton *m_refresh, *m_export;
};
