#pragma once
// The page "实时数据": Grid1 with the buttons "上一页" and "下一页".
// Threading: user-interface thread only.
#include "RealTimeView.h"

#include <QWidget>

class GridTableModel;
class GridView;
class QPushButton;

class RealTimePage : public QWidget
{
    Q_OBJECT
public:
    explicit RealTimePage(QWidget *parent = nullptr);
    ~RealTimePage() override;

    void setStation(const ViewStation &station) { m_builder.setStation(station); }
    // ShowRealTimeData on the page's grid.
    bool ShowRealTimeData(RealTimeView::Direction direction);

    const RealTimeView &builder() const { return m_builder; }
    GridView *grid() const { return m_view; }
    GridTableModel *model() const { return m_model; }
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }

private:
    GridTableModel *m_model;
    RealTimeView m_builder;
    GridView *m_view;
    QPushButton *m_previous;
    QPushButton *m_next;
};
