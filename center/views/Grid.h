#pragma once
// The one table behind every view, report and export of the main window: cells as text, with
// what is needed to show it as it was built (column widths in twips, header rows, merged
// ranges, alignment, the heights and fonts of frame rows). Builders fill it, GridTableModel
// shows it, the exporter writes it.
// Texts are kept as UTF-8 in large blocks, with one end offset per cell, so a year of minute
// data (half a million rows of twenty cells) takes about a hundred megabytes.
// Threading: one thread at a time.
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Grid
{
public:
    // General: numbers to the right, other text to the left.
    enum class Align { General, Left, Center, Right };

    // Cells from (row, column) over `rows` rows and `columns` columns shown as one.
    struct Span {
        int row = 0, column = 0, rows = 1, columns = 1;
        bool operator==(const Span &) const = default;
    };

    struct RowStyle {
        int height = 0; // twips; 0: the default height
        bool bold = false;
        int pointSize = 0; // 0: the default font size
        Align align = Align::General;
        bool top = false; // aligned at the top of the cell instead of its middle
    };

    // Builds one appended row cell by cell, in column order; cells not written stay empty.
    class RowWriter
    {
    public:
        ~RowWriter();
        RowWriter(const RowWriter &) = delete;
        RowWriter &operator=(const RowWriter &) = delete;
        // The text of the current cell so far, to append to.
        std::string &text() { return m_grid.m_scratch; }
        void cell(QByteArrayView utf8);
        void endCell();

    private:
        friend class Grid;
        explicit RowWriter(Grid &grid);
        Grid &m_grid;
        int m_column = 0;
    };

    Grid();
    ~Grid();
    Grid(const Grid &) = delete;
    Grid &operator=(const Grid &) = delete;

    // No rows, no columns, no header rows, spans or styles.
    void clear();
    int rowCount() const { return int(m_rows.size()); }
    int columnCount() const { return m_columns; }
    // Rows added are empty; rows beyond the count go.
    void setRowCount(int rows);
    // Columns added are empty; with rows in the grid every row is copied once.
    void setColumnCount(int columns);
    void reserveRows(int rows);

    QString text(int row, int column) const;
    QByteArrayView utf8(int row, int column) const;
    void setText(int row, int column, QStringView text);
    void setUtf8(int row, int column, QByteArrayView text);
    // Writes the texts of a whole row (cells beyond the list are empty).
    void setRow(int row, const std::vector<QByteArrayView> &cells);
    // Writes these texts into the row from column 0 (cells beyond the list are empty).
    void setRowTexts(int row, const QStringList &texts);
    // Writes the text into every cell of the row.
    void fillRow(int row, const QString &text);
    // Appends a row; it stands once the writer goes. No other call may change the grid while
    // a writer lives.
    RowWriter appendRow() { return RowWriter(*this); }

    int columnWidth(int column) const;
    void setColumnWidth(int column, int twips);

    // Rows at the top that label the columns (shown apart from the data where the view can).
    int headerRows() const { return m_headerRows; }
    void setHeaderRows(int rows) { m_headerRows = rows; }

    const std::vector<Span> &spans() const { return m_spans; }
    void addSpan(const Span &span) { m_spans.push_back(span); }
    // Joins neighbouring cells of equal text in rows [firstRow, lastRow]: across each row, and
    // down column 0.
    void mergeEqualCells(int firstRow, int lastRow);

    const RowStyle *rowStyle(int row) const;
    void setRowStyle(int row, const RowStyle &style) { m_rowStyles.insert(row, style); }
    void setColumnAlign(int column, Align align);
    // The row's alignment, else the column's, else General.
    Align alignment(int row, int column) const;
    bool alignedTop(int row) const;

    // Bytes the cells take (texts and offsets).
    size_t memoryBytes() const;

private:
    friend class RowWriter;
    struct RowRef {
        const char *bytes = nullptr; // the row's texts one after another
    };
    const char *store(const char *bytes, size_t size);
    void commitScratch(int row);

    int m_columns = 0;
    std::vector<RowRef> m_rows;
    // Per cell: the end of its text within its row. Two bytes a cell while every row is shorter
    // than 64 KiB (a year of minute data saves 20 MB), four after the first longer one.
    class Ends
    {
    public:
        uint32_t operator[](size_t i) const { return m_wide ? m_32[i] : m_16[i]; }
        size_t size() const { return m_wide ? m_32.size() : m_16.size(); }
        void resize(size_t n)
        {
            if (m_wide)
                m_32.resize(n, 0);
            else
                m_16.resize(n, 0);
        }
        void reserve(size_t n)
        {
            if (m_wide)
                m_32.reserve(n);
            else
                m_16.reserve(n);
        }
        void clear();
        void set(size_t i, uint32_t end);
        size_t bytes() const { return m_16.capacity() * 2 + m_32.capacity() * 4; }

    private:
        bool m_wide = false;
        std::vector<uint16_t> m_16;
        std::vector<uint32_t> m_32;
    };
    Ends m_ends;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockSize = 0, m_blockUsed = 0;
    size_t m_bytes = 0, m_allocated = 0;
    std::string m_scratch; // cells of the row being appended
    std::vector<uint32_t> m_scratchEnds;
    std::vector<int> m_widths;
    std::vector<Align> m_columnAlign;
    int m_headerRows = 0;
    std::vector<Span> m_spans;
    QHash<int, RowStyle> m_rowStyles;
};
