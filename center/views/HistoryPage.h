#pragma once
// The page "历史数据": the dates HisStartTime and HisEndTime, the data kind optDataType, the
// buttons " 刷新" and "导出", the station requests "补发历史数据" and "补发运行时间", and
// HistoryDataGrid.
// Threading: user-interface thread only.
#include "HistoryView.h"

#include <QWidget>

#include <functional>

class GridTableModel;
class GridView;
class QButtonGroup;
class QDateEdit;
class QPushButton;
class QRadioButton;

class HistoryPage : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryPage(QWidget *parent = nullptr);
    ~HistoryPage() override;

    void setStation(const ViewStation &station) { m_builder.setStation(station); }
    // LoadHistoryData with the page's dates and data kind.
    int LoadHistoryData();
    HistoryView::Kind kind() const;
    void setKind(HistoryView::Kind kind);
    void exportGrid();

    GridView *grid() const { return m_view; }
    GridTableModel *model() const { return m_model; }
    QDateEdit *startDate() const { return m_start; }
    QDateEdit *endDate() const { return m_end; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *historyRequestButton() const { return m_historyRequest; }
    QPushButton *runtimeRequestButton() const { return m_runtimeRequest; }

Q_SIGNALS:
    // "补发历史数据" (cn 2051, 2061 or 2031) and "补发运行时间" (2041) for the span of the dates.
    void requestResend(bool history, int cn, QDate start, QDate end);

private:
    GridTableModel *m_model;
    HistoryView m_builder;
    GridView *m_view;
    QDateEdit *m_start, *m_end;
    QButtonGroup *m_kinds;
    QPushButton *m_refresh, *m_export, *m_historyRequest, *m_runtimeRequest;
};
