/*
 * Builds the chart page's controls and wires its buttons, then turns a draw or table request into
 * one read through ChartData. ShowChartData puts the chart or the table on top, lets the model's
 * grid be filled by the builder, and hands the builder's series to the canvas only when records
 * came back. The option groups are read by their checked ids and clamped or mapped to the enums,
 * so a group with nothing checked still yields a source and a value. Printing acts only while the
 * chart is on top; export writes whatever grid the last read filled.
 */
#include "ChartPage.h"

#include "ChartStore.h"
#include "ExportFlow.h"
#include "FlowLayout.h"
#include "GridTableModel.h"
#include "GridView.h"
#include "PageControls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

ChartPage::ChartPage(QWidget *parent)
    : QWidget(parent), m_model(new GridTableModel(this)), m_builder(m_model->gridForBuilders())
{
    setObjectName(QStringLiteral("数据曲线"));
    QVBoxLayout *column = nullptr;
    // listBeside hands back the variable tree and sets column to the layout beside it; the control
    // bar and the stack both go into that column.
    m_tree = PageControls::listBeside(this, QStringLiteral("TreeView3"), QStringLiteral("监测参数"), &column);
    // The controls in groups that wrap to further rows on a narrow window.
    auto *bar = new FlowLayout(nullptr, 12);
    m_start = PageControls::datePicker(QStringLiteral("ChartStartTime"));
    m_end = PageControls::datePicker(QStringLiteral("ChartEndTime"));
    QHBoxLayout *dates = PageControls::addGroup(bar);
    dates->addWidget(new QLabel(QStringLiteral("起始日期：")));
    dates->addWidget(m_start);
    dates->addWidget(new QLabel(QStringLiteral("终止日期：")));
    dates->addWidget(m_end);
    // source() and setSource use these button ids directly as ChartData::Source values, so the ids
    // must follow the caption order.
    m_sources = PageControls::options(
        this, PageControls::addGroup(bar), QStringLiteral("optDataSource"),
        {QStringLiteral("实时数据"), QStringLiteral("分钟数据"), QStringLiteral("小时数据"), QStringLiteral("日数据")});
    m_values = PageControls::options(this, PageControls::addGroup(bar), QStringLiteral("optDataSource2"),
                                     {QStringLiteral("浓度"), QStringLiteral("排放量")});
    m_types = PageControls::options(this, PageControls::addGroup(bar), QStringLiteral("chartType"),
                                    {QStringLiteral("曲线"), QStringLiteral("柱图"), QStringLiteral("面积")});
    m_dims = PageControls::options(this, PageControls::addGroup(bar), QStringLiteral("chartdim"),
                                   {QStringLiteral("2D"), QStringLiteral("3D")});
    QHBoxLayout *actions = PageControls::addGroup(bar);
    // The lambda captures actions by reference, so reassigning actions below sends the last two
    // buttons into a second group.
    const auto button = [&](const QString &caption, const QString &name) {
        auto *b = new QPushButton(caption);
        b->setObjectName(name);
        actions->addWidget(b);
        return b;
    };
    m_draw = button(QStringLiteral("绘图"), QStringLiteral("cmdDraw"));
    m_table = button(QStringLiteral("表单"), QStringLiteral("cmdTable"));
    m_print = button(QStringLiteral("打印"), QStringLiteral("cmdPrint"));
    m_export = button(QStringLiteral("导出"), QStringLiteral("cmdExport"));
    actions = PageControls::addGroup(bar);
    m_whole = button(QStringLiteral("全图"), QStringLiteral("cmdWhole"));
    m_save = button(QStringLiteral("保存图片"), QStringLiteral("cmdSavePicture"));
    column->addLayout(bar);
    // The stack holds the chart and the table; ShowChartData chooses which one shows.
    m_stack = new QStackedWidget;
    m_chart = new ChartCanvas;
    m_chart->setObjectName(QStringLiteral("TChart1"));
    m_view = new GridView;
    m_view->setObjectName(QStringLiteral("ChartGrid"));
    m_view->setGridModel(m_model);
    m_stack->addWidget(m_chart);
    m_stack->addWidget(m_view);
    column->addWidget(m_stack, 1);

    // Both buttons read the data and fill both the series and the table; they differ only in the
    // widget left on top.
    connect(m_draw, &QPushButton::clicked, this, [this] { ShowChartData(1); });
    connect(m_table, &QPushButton::clicked, this, [this] { ShowChartData(2); });
    connect(m_print, &QPushButton::clicked, this, &ChartPage::printChart);
    connect(m_export, &QPushButton::clicked, this, &ChartPage::exportGrid);
    connect(m_whole, &QPushButton::clicked, m_chart, &ChartCanvas::showAll);
    connect(m_save, &QPushButton::clicked, this,
            [this] { PageControls::saveChart(this, m_chart, m_builder.station().name); });
    // idClicked passes the clicked button's id straight to setChartType.
    connect(m_types, &QButtonGroup::idClicked, this, &ChartPage::setChartType);
    connect(m_dims, &QButtonGroup::idClicked, this, &ChartPage::setDimension);
}

ChartPage::~ChartPage() = default;

void ChartPage::fillVariables()
{
    QStringList names;
    for (const ChartStore::QualityVariable &v : ChartStore::qualityVariables(m_builder.station().name))
        names << v.name;
    PageControls::fillList(m_tree, names);
    // The dimension stays as chosen for the next station.
    setDimension(m_dims->checkedId());
}

void ChartPage::setTicked(const QStringList &names)
{
    PageControls::tick(m_tree, names);
}

QStringList ChartPage::ticked() const
{
    return PageControls::ticked(m_tree);
}

ChartData::Source ChartPage::source() const
{
    // A checkedId of -1, when no button is checked, becomes 0 (real-time); anything above 3
    // becomes Day.
    return ChartData::Source(std::clamp(m_sources->checkedId(), 0, 3));
}

void ChartPage::setSource(ChartData::Source source)
{
    m_sources->button(int(source))->setChecked(true);
}

ChartData::Value ChartPage::value() const
{
    // Any id but 1, including -1 for no choice, means concentration.
    return m_values->checkedId() == 1 ? ChartData::Value::Amount : ChartData::Value::Concentration;
}

void ChartPage::setValue(ChartData::Value value)
{
    m_values->button(value == ChartData::Value::Amount ? 1 : 0)->setChecked(true);
}

void ChartPage::setChartType(int choice)
{
    // The clamp keeps the button index valid, so a choice of 5 checks "面积"; the canvas kind is
    // still derived from the unclamped choice.
    m_types->button(std::clamp(choice, 0, 2))->setChecked(true);
    m_chart->setKind(ChartCanvas::kindOfChoice(choice));
}

void ChartPage::setDimension(int choice)
{
    m_dims->button(choice == 1 ? 1 : 0)->setChecked(true);
    m_chart->setDepth(choice != 0);
}

bool ChartPage::chartShowing() const
{
    return m_stack->currentWidget() == m_chart;
}

int ChartPage::ShowChartData(int form)
{
    // The cast is needed because the two operands are different widget types.
    m_stack->setCurrentWidget(form == 2 ? static_cast<QWidget *>(m_view) : m_chart);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The builder writes into the grid it took from the model at construction, so the lambda
    // ignores the grid fill passes it; records is the builder's count.
    const int records = m_model->fill(
        [&](Grid &) { return m_builder.ShowChartData(ticked(), m_start->date(), m_end->date(), source(), value()); });
    // With no records the canvas keeps the series it showed before.
    if (records > 0)
        m_chart->setData(m_builder.takeSeries(), m_builder.title());
    QApplication::restoreOverrideCursor();
    return records;
}

void ChartPage::printChart()
{
    // Only the chart prints, not the table.
    if (chartShowing())
        PageControls::printChart(this, m_chart);
}

void ChartPage::exportGrid()
{
    const QString name = m_builder.station().name;
    // The title is never empty here, so the proposed file name starts with it and not with the
    // bare station name.
    ExportFlow::exportGrid(this, GridExport::Layout::Plain, name + QStringLiteral("水质自动监测站日报表"), name,
                           m_model->grid());
}
