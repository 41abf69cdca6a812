#pragma once
// The page "站点比较": the variable ComboVariableList4 (id, "*", name), the dates StartTime3 and
// EndTime3, the source optDataSource3, the other stations the user may see with check boxes
// (TreeView2), the buttons "绘图", "打印", "全图" and "保存图片", and TChart2.
// Threading: user-interface thread only.
#include "ChartCanvas.h"
#include "StationComparison.h"

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QPushButton;
class QTreeWidget;

class StationComparePage : public QWidget
{
    Q_OBJECT
public:
    explicit StationComparePage(QWidget *parent = nullptr);
    ~StationComparePage() override;

    void setStation(const ViewStation &station) { m_builder.setStation(station); }
    // TreeView2: these stations, none ticked.
    void setOtherStations(const QStringList &names);
    void setTicked(const QStringList &names);
    QStringList ticked() const;
    // ComboVariableList4: the station's water-quality variables, the first shown.
    void fillVariables();

    // "绘图". Returns the number of series drawn.
    int CompareStations();
    ChartData::Source source() const;
    void setSource(ChartData::Source source);
    void printChart();

    ChartCanvas *chart() const { return m_chart; }
    QComboBox *variables() const { return m_variables; }
    QTreeWidget *stations() const { return m_stations; }
    QDateEdit *startDate() const { return m_start; }
    QDateEdit *endDate() const { return m_end; }
    QPushButton *drawButton() const { return m_draw; }
    QPushButton *printButton() const { return m_print; }

private:
    StationComparison m_builder;
    QComboBox *m_variables;
    QDateEdit *m_start, *m_end;
    QButtonGroup *m_sources;
    QTreeWidget *m_stations;
    QPushButton *m_draw, *m_print, *m_whole, *m_save;
    ChartCanvas *m_chart;
};
