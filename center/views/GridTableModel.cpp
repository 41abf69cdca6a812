/*
 * Shows a Grid read-only to Qt item views. When finishFill ends the reset, a grid with exactly one
 * header row, at least one row and no spans has that row moved into the horizontal header, and the
 * model's rows start at the grid's second row; otherwise every grid row is a model row. Alignment
 * and fonts come from the grid's row and column settings.
 */
#include "GridTableModel.h"

#include <QFont>

namespace
{
bool looksNumeric(QByteArrayView t)
{
    if (t.isEmpty())
        return false;
    bool ok = false;
    QByteArray(t.data(), t.size()).toDouble(&ok);
    return ok;
}
} // namespace

GridTableModel::GridTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void GridTableModel::finishFill()
{
    m_headerInView = m_grid.headerRows() == 1 && m_grid.rowCount() >= 1 && m_grid.spans().empty();
    endResetModel();
}

int GridTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The header row, when moved out, is not a model row.
    return m_grid.rowCount() - (m_headerInView ? 1 : 0);
}

int GridTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_grid.columnCount();
}

QVariant GridTableModel::alignment(int row, int column) const
{
    Qt::Alignment vertical = m_grid.alignedTop(row) ? Qt::AlignTop : Qt::AlignVCenter;
    switch (m_grid.alignment(row, column)) {
    case Grid::Align::Left:
        return QVariant::fromValue(Qt::AlignLeft | vertical);
    case Grid::Align::Center:
        return QVariant::fromValue(Qt::AlignHCenter | vertical);
    case Grid::Align::Right:
        return QVariant::fromValue(Qt::AlignRight | vertical);
    case Grid::Align::General:
        break;
    }
    return QVariant::fromValue((looksNumeric(m_grid.utf8(row, column)) ? Qt::AlignRight : Qt::AlignLeft) | vertical);
}

QVariant GridTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = gridRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return m_grid.text(row, index.column());
    case Qt::TextAlignmentRole:
        return alignment(row, index.column());
    case Qt::FontRole:
        // A font comes back only when the row asks for bold or a size; otherwise the view's own
        // font stays.
        if (const Grid::RowStyle *style = m_grid.rowStyle(row); style && (style->bold || style->pointSize > 0)) {
            QFont font;
            font.setBold(style->bold);
            if (style->pointSize > 0)
                font.setPointSize(style->pointSize);
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Without the header row moved out, vertical and horizontal headers are the base class's.
    if (orientation != Qt::Horizontal || !m_headerInView)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_grid.text(0, section);
    return {};
}
