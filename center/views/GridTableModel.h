#pragma once
// Shows a Grid through a QTableView: the cells' texts, their alignment, the fonts of frame
// rows. A grid with one header row and no merged cells shows that row in the view's header,
// where it stays in sight while the rows scroll; other grids (the reports) show every row as a
// row, merged cells and all.
// Threading: user-interface thread only.
#include "Grid.h"

#include <QAbstractTableModel>

#include <functional>

class GridTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit GridTableModel(QObject *parent = nullptr);

    const Grid &grid() const { return m_grid; }
    // Runs a fill of the grid; the views are told before and after.
    template <typename Fill> auto fill(Fill &&fillGrid)
    {
        beginResetModel();
        struct End {
            GridTableModel *model;
            ~End() { model->finishFill(); }
        } end{this};
        return fillGrid(m_grid);
    }
    Grid &gridForBuilders() { return m_grid; }

    // True when grid row 0 is shown as the header.
    bool headerInView() const { return m_headerInView; }
    int gridRow(int modelRow) const { return modelRow + (m_headerInView ? 1 : 0); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void finishFill();
    QVariant alignment(int row, int column) const;
    Grid m_grid;
    bool m_headerInView = false;
};
