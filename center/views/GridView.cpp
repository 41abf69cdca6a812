#include "GridView.h"

#include "GridTableModel.h"

#include <QHeaderView>

#include <cmath>

GridView::GridView(QWidget *parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setWordWrap(false);
    verticalHeader()->hide();
    // Rows keep the default height: sizing half a million rows to their contents would stall.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
}

void GridView::setGridModel(GridTableModel *model)
{
    m_model = model;
    setModel(model);
    connect(model, &QAbstractItemModel::modelReset, this, &GridView::applyGeometry);
    applyGeometry();
}

int GridView::toPixels(int twips) const
{
    return int(std::lround(twips * logicalDpiX() / 1440.0));
}

int GridView::widthTwips() const
{
    return int(std::lround(viewport()->width() * 1440.0 / logicalDpiX()));
}

void GridView::applyGeometry()
{
    if (!m_model)
        return;
    const Grid &grid = m_model->grid();
    horizontalHeader()->setVisible(m_model->headerInView());
    for (int c = 0; c < grid.columnCount(); ++c)
        setColumnWidth(c, toPixels(grid.columnWidth(c)));
    clearSpans();
    const int offset = m_model->headerInView() ? 1 : 0;
    for (const Grid::Span &s : grid.spans())
        if (s.row >= offset)
            setSpan(s.row - offset, s.column, s.rows, s.columns);
    for (int r = 0; r < std::min(grid.headerRows() + 1, grid.rowCount()); ++r) {
        const Grid::RowStyle *style = grid.rowStyle(r);
        if (style && style->height > 0 && r >= offset)
            setRowHeight(r - offset, toPixels(style->height));
    }
}
