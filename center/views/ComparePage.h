#pragma once
// The page "数据比较": period 1 (StartTime1, EndTime1), period 2 (StartTime2, EndTime2), the data
// kind optCompareDataType, the buttons "比较" and "导出", and CompareGrid.
// Threading: user-interface thread only.
#include "PeriodComparison.h"

#include <QWidget>

class GridTableModel;
class GridView;
class QButtonGroup;
class QDateEdit;
class QPushButton;

class ComparePage : public QWidget
{
    Q_OBJECT
public:
    explicit ComparePage(QWidget *parent = nullptr);
    ~ComparePage() override;

    void setStation(const ViewStation &station) { m_builder.setStation(station); }
    // "比较" with the page's periods and data kind.
    bool ComparePeriods();
    HistoryView::Kind kind() const;
    void setKind(HistoryView::Kind kind);
    void exportGrid();

    GridView *grid() const { return m_view; }
    GridTableModel *model() const { return m_model; }
    QDateEdit *start1() const { return m_start1; }
    QDateEdit *end1() const { return m_end1; }
    QDateEdit *start2() const { return m_start2; }
    QDateEdit *end2() const { return m_end2; }
    QPushButton *compareButton() const { return m_compare; }
    QPushButton *exportButton() const { return m_export; }

private:
    GridTableModel *m_model;
    PeriodComparison m_builder;
    QDateEdit *m_start1, *m_end1, *m_start2, *m_end2;
    QButtonGroup *m_kinds;
    QPushButton *m_compare, *m_export;
    GridView *m_view;
};
