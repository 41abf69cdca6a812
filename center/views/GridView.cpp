#include "GridView.h"

#include <algorithm>

#include "GridTableModel.h"

#include <QHeaderView>
#include <QStyle>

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

double GridView::pixelsPerTwip() const
{
    // Twips are 1/1440 inch; the widths the views give were chosen for a smaller font and
    // shorter dates than ours, so the scale grows until the narrowest time column (1800 twips,
    // the alarm list's) holds a time. Both directions use it: columns sized from the grid's
    // width still fill it.
    const double byDpi = logicalDpiX() / 1440.0;
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    const double forTime = (fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + margins) / 1800.0;
    return std::max(byDpi, forTime);
}

// Both round down: columns sized to share the grid's width never add up to more than it.
int GridView::toPixels(int twips) const
{
    return int(std::floor(twips * pixelsPerTwip()));
}

int GridView::widthTwips() const
{
    return int(std::floor(viewport()->width() / pixelsPerTwip()));
}

void GridView::applyGeometry()
{
    if (!m_model)
        return;
    const Grid &grid = m_model->grid();
    horizontalHeader()->setVisible(m_model->headerInView());
    // Columns that share a narrow grid's width would show their numbers as "…": none is
    // narrower than a value with its decimals (the grid scrolls instead). The workbook keeps
    // the widths as given.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    const int narrowest = fontMetrics().horizontalAdvance(QStringLiteral("-000.000")) + margins;
    for (int c = 0; c < grid.columnCount(); ++c) {
        const int width = toPixels(grid.columnWidth(c));
        setColumnWidth(c, width > 0 ? std::max(width, narrowest) : 0);
    }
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
