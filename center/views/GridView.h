#pragma once
// The table widget of every view and report: shows a GridTableModel with the grid's column
// widths, row heights and merged cells, which it takes again after every fill.
// Threading: user-interface thread only.
#include <QTableView>

class GridTableModel;

class GridView : public QTableView
{
    Q_OBJECT
public:
    explicit GridView(QWidget *parent = nullptr);
    void setGridModel(GridTableModel *model);
    GridTableModel *gridModel() const { return m_model; }
    // The width the builders size columns from, in twips.
    int widthTwips() const;
    int toPixels(int twips) const;
    double pixelsPerTwip() const;

private:
    void applyGeometry();
    GridTableModel *m_model = nullptr;
};
