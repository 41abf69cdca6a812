/*
 * Lays out two date periods, a data kind and two buttons above a table, and passes "比较" to
 * PeriodComparison, which writes into the model's grid. The view's width in twips is read before
 * the read starts and handed to the builder along with both periods and the kind. The wait cursor
 * covers only the read. Export writes the grid in the comparison layout with an empty title, so
 * the proposed file name falls back to the station name.
 */
#include "ComparePage.h"

#include "ExportFlow.h"
#include "FlowLayout.h"
#include "GridTableModel.h"
#include "GridView.h"
#include "PageControls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ComparePage::ComparePage(QWidget *parent)
    : QWidget(parent), m_model(new GridTableModel(this)), m_builder(m_model->gridForBuilders())
{
    setObjectName(QStringLiteral("数据比较"));
    auto *layout = new QVBoxLayout(this);
    // The controls in groups that wrap to further rows on a narrow window.
    auto *bar = new FlowLayout(nullptr, 12);
    m_start1 = PageControls::datePicker(QStringLiteral("StartTime1"));
    m_end1 = PageControls::datePicker(QStringLiteral("EndTime1"));
    m_start2 = PageControls::datePicker(QStringLiteral("StartTime2"));
    m_end2 = PageControls::datePicker(QStringLiteral("EndTime2"));
    QHBoxLayout *period = PageControls::addGroup(bar);
    period->addWidget(new QLabel(QStringLiteral("时段1:")));
    period->addWidget(m_start1);
    period->addWidget(new QLabel(QStringLiteral("~")));
    period->addWidget(m_end1);
    period = PageControls::addGroup(bar);
    period->addWidget(new QLabel(QStringLiteral("时段2:")));
    period->addWidget(m_start2);
    period->addWidget(new QLabel(QStringLiteral("~")));
    period->addWidget(m_end2);
    m_kinds = PageControls::options(this, PageControls::addGroup(bar), QStringLiteral("optCompareDataType"),
                                    {QStringLiteral("分钟数据"), QStringLiteral("小时数据"), QStringLiteral("日数据")});
    QHBoxLayout *actions = PageControls::addGroup(bar);
    m_compare = new QPushButton(QStringLiteral("比较"));
    m_compare->setObjectName(QStringLiteral("cmdCompare"));
    m_export = new QPushButton(QStringLiteral("导出"));
    m_export->setObjectName(QStringLiteral("cmdCompareExport"));
    actions->addWidget(m_compare);
    actions->addWidget(m_export);
    layout->addLayout(bar);
    m_view = new GridView;
    m_view->setObjectName(QStringLiteral("CompareGrid"));
    m_view->setGridModel(m_model);
    layout->addWidget(m_view, 1);
    // The lambda drops the bool that ComparePeriods returns.
    connect(m_compare, &QPushButton::clicked, this, [this] { ComparePeriods(); });
    connect(m_export, &QPushButton::clicked, this, &ComparePage::exportGrid);
}

ComparePage::~ComparePage() = default;

HistoryView::Kind ComparePage::kind() const
{
    return PageControls::dataKind(m_kinds);
}

void ComparePage::setKind(HistoryView::Kind kind)
{
    PageControls::chooseDataKind(m_kinds, kind);
}

bool ComparePage::ComparePeriods()
{
    // The width is the table's width at the moment of the click; the builder receives it with the
    // periods.
    const int width = m_view->widthTwips();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The builder writes into the grid it took from the model, so the Grid argument is unused;
    // done is the builder's answer as fill returns it.
    const bool done = m_model->fill([&](Grid &) {
        return m_builder.ComparePeriods(m_start1->date(), m_end1->date(), m_start2->date(), m_end2->date(), kind(),
                                        width);
    });
    QApplication::restoreOverrideCursor();
    return done;
}

void ComparePage::exportGrid()
{
    // An empty title makes ExportFlow propose a name from the station name and the time.
    ExportFlow::exportGrid(this, GridExport::Layout::Comparison, QString(), m_builder.station().name, m_model->grid());
}
