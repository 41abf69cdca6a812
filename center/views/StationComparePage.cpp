/*
 * Builds the station comparison page. A tickable station list sits beside a wrapping bar of
 * variable, date and data-source controls and action buttons, above a fast-line chart.
 * fillVariables lists the quality variables of the builder's station. Draw sends the chosen
 * variable text, dates, source and ticked stations to the builder. When series come back, they are
 * moved into the chart with the builder's title.
 */
#include "StationComparePage.h"

#include "ChartStore.h"
#include "FlowLayout.h"
#include "PageControls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

StationComparePage::StationComparePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("站点比较"));
    QVBoxLayout *column = nullptr;
    // listBeside sets column, the layout that receives the control bar and the chart below.
    m_stations = PageControls::listBeside(this, QStringLiteral("TreeView2"), QStringLiteral("比较站点"), &column);
    // The controls in groups that wrap to further rows on a narrow window.
    auto *bar = new FlowLayout(nullptr, 12);
    m_variables = new QComboBox;
    m_variables->setObjectName(QStringLiteral("ComboVariableList4"));
    m_variables->setMinimumContentsLength(12);
    QHBoxLayout *variable = PageControls::addGroup(bar);
    variable->addWidget(new QLabel(QStringLiteral("监测参数：")));
    variable->addWidget(m_variables);
    m_start = PageControls::datePicker(QStringLiteral("StartTime3"));
    m_end = PageControls::datePicker(QStringLiteral("EndTime3"));
    QHBoxLayout *dates = PageControls::addGroup(bar);
    dates->addWidget(new QLabel(QStringLiteral("起始日期：")));
    dates->addWidget(m_start);
    dates->addWidget(new QLabel(QStringLiteral("终止日期：")));
    dates->addWidget(m_end);
    // source and setSource treat the group's button ids 0 to 3 as ChartData::Source values.
    m_sources = PageControls::options(
        this, PageControls::addGroup(bar), QStringLiteral("optDataSource3"),
        {QStringLiteral("实时数据"), QStringLiteral("分钟数据"), QStringLiteral("小时数据"), QStringLiteral("日数据")});
    QHBoxLayout *actions = PageControls::addGroup(bar);
    const auto button = [&](const QString &caption, const QString &name) {
        auto *b = new QPushButton(caption);
        b->setObjectName(name);
        actions->addWidget(b);
        return b;
    };
    m_draw = button(QStringLiteral("绘图"), QStringLiteral("cmdCompareDraw"));
    m_print = button(QStringLiteral("打印"), QStringLiteral("cmdComparePrint"));
    m_whole = button(QStringLiteral("全图"), QStringLiteral("cmdCompareWhole"));
    m_save = button(QStringLiteral("保存图片"), QStringLiteral("cmdCompareSave"));
    column->addLayout(bar);
    m_chart = new ChartCanvas;
    m_chart->setObjectName(QStringLiteral("TChart2"));
    m_chart->setKind(ChartCanvas::Kind::FastLine);
    column->addWidget(m_chart, 1);

    connect(m_draw, &QPushButton::clicked, this, [this] { CompareStations(); });
    connect(m_print, &QPushButton::clicked, this, &StationComparePage::printChart);
    connect(m_whole, &QPushButton::clicked, m_chart, &ChartCanvas::showAll);
    // The saved picture is named after the builder's station.
    connect(m_save, &QPushButton::clicked, this,
            [this] { PageControls::saveChart(this, m_chart, m_builder.station().name); });
}

StationComparePage::~StationComparePage() = default;

void StationComparePage::setOtherStations(const QStringList &names)
{
    PageControls::fillList(m_stations, names);
}

void StationComparePage::setTicked(const QStringList &names)
{
    PageControls::tick(m_stations, names);
}

QStringList StationComparePage::ticked() const
{
    return PageControls::ticked(m_stations);
}

void StationComparePage::fillVariables()
{
    m_variables->clear();
    for (const ChartStore::QualityVariable &v : ChartStore::qualityVariables(m_builder.station().name))
        m_variables->addItem(v.id + QLatin1Char('*') + v.name);
    if (m_variables->count() > 0)
        m_variables->setCurrentIndex(0);
}

ChartData::Source StationComparePage::source() const
{
    // checkedId is -1 when no option is checked, and the clamp turns that into 0; ids above 3
    // become 3.
    return ChartData::Source(std::clamp(m_sources->checkedId(), 0, 3));
}

void StationComparePage::setSource(ChartData::Source source)
{
    m_sources->button(int(source))->setChecked(true);
}

int StationComparePage::CompareStations()
{
    // The wait cursor covers the whole comparison and is restored whatever the result.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int series =
        m_builder.CompareStations(m_variables->currentText(), m_start->date(), m_end->date(), source(), ticked());
    // Series are taken from the builder only when at least one came back; otherwise the chart
    // keeps its last drawing.
    if (series > 0)
        m_chart->setData(m_builder.takeSeries(), m_builder.title());
    QApplication::restoreOverrideCursor();
    return series;
}

void StationComparePage::printChart()
{
    PageControls::printChart(this, m_chart);
}
