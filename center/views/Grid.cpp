/*
 * Keeps cell texts as UTF-8 in append-only blocks: each row points at its own bytes in a block,
 * and m_ends holds, per cell at index row × columns + column, where its text ends within that row.
 * Every write gathers a whole row in m_scratch and m_scratchEnds, and commitScratch copies it into
 * a block as a fresh copy; the row's earlier bytes stay in their block until clear. RowWriter
 * fills the scratch cell by cell and commits when it is destroyed. Widths, alignments, spans and
 * row styles sit beside the texts and are only stored and read back.
 */
#include "Grid.h"

#include <algorithm>
#include <cstring>

namespace
{
// Blocks grow from a few pages for the small grids (a real-time page, a report) to a few
// megabytes for the large ones.
constexpr size_t kFirstBlock = size_t(16) << 10;
constexpr size_t kLargestBlock = size_t(4) << 20;
constexpr int kDefaultWidth = 1000;
} // namespace

void Grid::Ends::clear()
{
    m_wide = false;
    m_16 = {};
    m_32 = {};
}

// Widens once and for good: the first end above 0xFFFF, say 70000, copies every offset so far into
// the 32-bit vector at the same indices; only clear returns to two bytes a cell.
void Grid::Ends::set(size_t i, uint32_t end)
{
    if (!m_wide && end > 0xFFFF) {
        m_32.assign(m_16.begin(), m_16.end());
        m_16 = {};
        m_wide = true;
    }
    if (m_wide)
        m_32[i] = end;
    else
        m_16[i] = uint16_t(end);
}

Grid::RowWriter::RowWriter(Grid &grid) : m_grid(grid)
{
    // The row starts from an empty scratch; anything left from an earlier setRow is discarded.
    grid.m_scratch.clear();
    grid.m_scratchEnds.clear();
}

Grid::RowWriter::~RowWriter()
{
    // Committing at rowCount() appends the row.
    m_grid.commitScratch(m_grid.rowCount());
}

void Grid::RowWriter::cell(QByteArrayView utf8)
{
    // Adds to whatever text() already put into the current cell, then closes it.
    m_grid.m_scratch.append(utf8.data(), size_t(utf8.size()));
    endCell();
}

void Grid::RowWriter::endCell()
{
    if (m_column < m_grid.m_columns) {
        m_grid.m_scratchEnds.push_back(uint32_t(m_grid.m_scratch.size()));
        ++m_column;
    } else {
        // More cells than columns: the surplus is dropped.
        const uint32_t end = m_grid.m_scratchEnds.empty() ? 0 : m_grid.m_scratchEnds.back();
        // Cuts the scratch back to the last kept end, which also drops bytes appended through
        // text() for the surplus cell.
        m_grid.m_scratch.resize(end);
    }
}

Grid::Grid() = default;
Grid::~Grid() = default;

void Grid::clear()
{
    m_columns = 0;
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_ends.clear();
    m_blocks.clear();
    m_blockSize = m_blockUsed = m_bytes = m_allocated = 0;
    m_widths.clear();
    m_columnAlign.clear();
    m_headerRows = 0;
    m_spans.clear();
    m_rowStyles.clear();
}

void Grid::reserveRows(int rows)
{
    // Uses the current column count, so it helps only after setColumnCount.
    m_rows.reserve(size_t(rows));
    m_ends.reserve(size_t(rows) * size_t(m_columns));
}

void Grid::setRowCount(int rows)
{
    rows = std::max(0, rows);
    // New rows keep a null byte pointer and read as empty.
    m_rows.resize(size_t(rows));
    m_ends.resize(size_t(rows) * size_t(m_columns));
}

void Grid::setColumnCount(int columns)
{
    columns = std::max(0, columns);
    if (columns == m_columns)
        return;
    const int old = m_columns;
    // The new Ends starts narrow; set widens it if a copied end needs it. Example: old ends [2, 5,
    // 9] become [2, 5, 9, 9, 9] at five columns and [2, 5] at two, with bytes 5 to 9 left unread
    // in the block.
    Ends ends;
    ends.resize(m_rows.size() * size_t(columns));
    for (size_t r = 0; r < m_rows.size(); ++r) {
        // Added cells are empty; a row cut short keeps the bytes of the columns left.
        uint32_t last = 0;
        for (int c = 0; c < columns; ++c) {
            if (c < old)
                last = m_ends[r * size_t(old) + size_t(c)];
            ends.set(r * size_t(columns) + size_t(c), last);
        }
    }
    m_ends = std::move(ends);
    m_columns = columns;
    m_widths.resize(size_t(columns), kDefaultWidth);
    m_columnAlign.resize(size_t(columns), Align::General);
}

QByteArrayView Grid::utf8(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
        return {};
    const RowRef &ref = m_rows[size_t(row)];
    if (!ref.bytes)
        return {};
    const size_t base = size_t(row) * size_t(m_columns);
    // A cell begins where the previous one ends; with ends [2, 5, 9], column 1 is bytes 2 to 5.
    const uint32_t begin = column == 0 ? 0 : m_ends[base + size_t(column) - 1];
    const uint32_t end = m_ends[base + size_t(column)];
    return QByteArrayView(ref.bytes + begin, qsizetype(end - begin));
}

QString Grid::text(int row, int column) const
{
    return QString::fromUtf8(utf8(row, column));
}

void Grid::setText(int row, int column, QStringView text)
{
    setUtf8(row, column, text.toUtf8());
}

void Grid::setUtf8(int row, int column, QByteArrayView text)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
        return;
    // Views into the row's current bytes stay valid: blocks never move, and setRow copies them
    // into the scratch before storing.
    std::vector<QByteArrayView> cells(static_cast<size_t>(m_columns));
    for (int c = 0; c < m_columns; ++c)
        cells[size_t(c)] = c == column ? text : utf8(row, c);
    setRow(row, cells);
}

void Grid::setRowTexts(int row, const QStringList &texts)
{
    // The converted texts must outlive setRow, which reads them through views.
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(texts.size()));
    for (const QString &t : texts)
        bytes.push_back(t.toUtf8());
    setRow(row, std::vector<QByteArrayView>(bytes.begin(), bytes.end()));
}

void Grid::fillRow(int row, const QString &text)
{
    if (row < 0 || row >= rowCount())
        return;
    const QByteArray bytes = text.toUtf8();
    setRow(row, std::vector<QByteArrayView>(size_t(m_columns), QByteArrayView(bytes)));
}

void Grid::setRow(int row, const std::vector<QByteArrayView> &cells)
{
    // The new texts are gathered first: the old ones may be read from the blocks.
    if (row < 0 || row >= rowCount())
        return;
    m_scratch.clear();
    m_scratchEnds.clear();
    for (const QByteArrayView &cell : cells) {
        if (m_scratchEnds.size() == size_t(m_columns))
            break;
        m_scratch.append(cell.data(), size_t(cell.size()));
        m_scratchEnds.push_back(uint32_t(m_scratch.size()));
    }
    commitScratch(row);
}

void Grid::commitScratch(int row)
{
    while (m_scratchEnds.size() < size_t(m_columns))
        m_scratchEnds.push_back(uint32_t(m_scratch.size()));
    if (row == rowCount()) {
        m_rows.push_back({});
        m_ends.resize(m_ends.size() + size_t(m_columns));
    }
    RowRef &ref = m_rows[size_t(row)];
    // An empty row gets a non-null pointer so its cells read as written; store is skipped for zero
    // bytes.
    ref.bytes = m_scratch.empty() ? "" : store(m_scratch.data(), m_scratch.size());
    const size_t base = size_t(row) * size_t(m_columns);
    for (int c = 0; c < m_columns; ++c)
        m_ends.set(base + size_t(c), m_scratchEnds[size_t(c)]);
}

const char *Grid::store(const char *bytes, size_t size)
{
    if (m_blocks.empty() || m_blockUsed + size > m_blockSize) {
        // Sizes go 16 KiB, 32 KiB and so on, doubling up to 4 MiB; a text longer than the block
        // size gets a block of its own size. The unused tail of the previous block is never
        // filled.
        m_blockSize = std::max(m_blocks.empty() ? kFirstBlock : std::min(kLargestBlock, 2 * m_blockSize), size);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_blockSize));
        m_allocated += m_blockSize;
        m_blockUsed = 0;
    }
    char *at = m_blocks.back().get() + m_blockUsed;
    std::memcpy(at, bytes, size);
    m_blockUsed += size;
    m_bytes += size;
    return at;
}

int Grid::columnWidth(int column) const
{
    return column >= 0 && column < m_columns ? m_widths[size_t(column)] : 0;
}

void Grid::setColumnWidth(int column, int twips)
{
    if (column >= 0 && column < m_columns)
        m_widths[size_t(column)] = std::max(0, twips);
}

void Grid::mergeEqualCells(int firstRow, int lastRow)
{
    lastRow = std::min(lastRow, rowCount() - 1);
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = 0; c < m_columns;) {
            // Across the row, each run of equal texts, empty ones included, becomes a one-row
            // span; a row a, a, b gets a span over columns 0 and 1.
            int end = c + 1;
            while (end < m_columns && utf8(r, end) == utf8(r, c))
                ++end;
            if (end - c > 1)
                addSpan({r, c, 1, end - c});
            c = end;
        }
    }
    // Down column 0, among the cells no span across a row holds already.
    const auto free = [this](int r) {
        return std::none_of(m_spans.begin(), m_spans.end(),
                            [r](const Span &s) { return s.row == r && s.column == 0 && s.columns > 1; });
    };
    // A run down column 0 starts only at a free row and stops at the first row that is not free or
    // whose text differs.
    for (int r = firstRow; r <= lastRow && m_columns > 0;) {
        int end = r + 1;
        if (free(r))
            while (end <= lastRow && free(end) && utf8(end, 0) == utf8(r, 0))
                ++end;
        if (end - r > 1)
            addSpan({r, 0, end - r, 1});
        r = end;
    }
}

const Grid::RowStyle *Grid::rowStyle(int row) const
{
    const auto it = m_rowStyles.constFind(row);
    return it == m_rowStyles.constEnd() ? nullptr : &*it;
}

void Grid::setColumnAlign(int column, Align align)
{
    if (column >= 0 && column < m_columns)
        m_columnAlign[size_t(column)] = align;
}

Grid::Align Grid::alignment(int row, int column) const
{
    // A row alignment other than General wins over the column's.
    if (const RowStyle *style = rowStyle(row); style && style->align != Align::General)
        return style->align;
    if (column >= 0 && column < m_columns)
        return m_columnAlign[size_t(column)];
    return Align::General;
}

bool Grid::alignedTop(int row) const
{
    const RowStyle *style = rowStyle(row);
    return style && style->top;
}

size_t Grid::memoryBytes() const
{
    // Counts blocks as allocated, unused tails included, plus the capacity of the offset and row
    // vectors; the scratch is not counted.
    return m_allocated + m_ends.bytes() + m_rows.capacity() * sizeof(RowRef);
}
