#pragma once
// The page "数据曲线": the station's water-quality variables with check boxes (TreeView3), the
// dates ChartStartTime and ChartEndTime, the source optDataSource, the value optDataSource2,
// the type chartType, the dimension chartdim, the buttons "绘图", "表单", "打印", "导出",
// "全图" (back to the whole span) and "保存图片", and TChart1 or ChartGrid.
// Threading: user-interface thread only.
#include "ChartCanvas.h"
#include "ChartData.h"

#include <QWidget>

class GridTableModel;
class GridView;
class QButtonGroup;
class QDateEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

class ChartPage : public QWidget
{
    Q_OBJECT
public:
    explicit ChartPage(QWidget *parent = nullptr);
    ~ChartPage() override;

    void setStation(const ViewStation &station) { m_builder.setStation(station); }
    // Refills TreeView3 with the station's water-quality variables, none ticked.
    void fillVariables();
    void setTicked(const QStringList &names);
    QStringList ticked() const;

    // Form 1 shows the chart, form 2 the table; both are filled. Returns the records.
    int ShowChartData(int form);
    ChartData::Source source() const;
    void setSource(ChartData::Source source);
    ChartData::Value value() const;
    void setValue(ChartData::Value value);
    // chartType: 0 "曲线", 1 "柱图", 2 "面积"; every drawn series follows at once.
    void setChartType(int choice);
    // chartdim: 0 "2D", 1 "3D".
    void setDimension(int choice);
    bool chartShowing() const;
    void printChart();
    void exportGrid();

    ChartCanvas *chart() const { return m_chart; }
    GridView *grid() const { return m_view; }
    GridTableModel *model() const { return m_model; }
    QTreeWidget *variables() const { return m_tree; }
    QDateEdit *startDate() const { return m_start; }
    QDateEdit *endDate() const { return m_end; }
    QPushButton *drawButton() const { return m_draw; }
    QPushButton *tableButton() const { return m_table; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *exportButton() const { return m_export; }

private:
    GridTableModel *m_model;
    ChartData m_builder;
    QTreeWidget *m_tree;
    QDateEdit *m_start, *m_end;
    QButtonGroup *m_sources, *m_values, *m_types, *m_dims;
    QPushButton *m_draw, *m_table, *m_print, *m_export, *m_whole, *m_save;
    QStackedWidget *m_stack;
    ChartCanvas *m_chart;
    GridView *m_view;
};
