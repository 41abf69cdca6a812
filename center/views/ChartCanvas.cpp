/*
 * A QChartView that shows time series over a view span held within the data's span. setData stores
 * the series and their summaries; each redraw reduces every series to the plot's width with
 * SeriesReducer, sets both axes, and turns the reduced points into pieces that the Layer paints
 * itself, while the chart's own series carry only the legend and the limit lines. Mouse, wheel and
 * keys change the span through zoomTo, which bounds it and redraws, and each finished redraw emits
 * spanChanged. Printing and saving render the whole scene into the target with the cursor readout
 * hidden.
 */
#include "ChartCanvas.h"

#include "SeriesReducer.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>
#include <QPrinter>
#include <QRubberBand>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
                           QColor(0x17, 0xbe, 0xcf)};
// Colours repeat after the table: series 10 takes series 0's colour.
QColor colourOf(size_t j)
{
    return kColours[j % (sizeof kColours / sizeof kColours[0])];
}

// The depth view: each series a band this many pixels deep, one behind the other.
constexpr double kDepthX = 10, kDepthY = 7;

// A rectangle on whole pixels, at least one wide and high.
QRect pixels(const QRectF &r)
{
    // QRect's bottom-right is inclusive, hence the minus one. For left 2.3, right 2.5, top 4.7 and
    // bottom 10.4: left 2, right max(3, 3) = 3, top 4, bottom 10, a rectangle one pixel wide and
    // six high.
    const int left = int(std::floor(r.left())), top = int(std::floor(r.top()));
    const int right = std::max(left + 1, int(std::lround(r.right())));
    const int bottom = std::max(top + 1, int(std::lround(r.bottom())));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Up to two days shows minutes, up to 120 days hours, beyond that dates only.
QString timeFormat(double spanMs)
{
    if (spanMs <= 2 * 86400000.0)
        return QStringLiteral("MM-dd HH:mm");
    if (spanMs <= 120 * 86400000.0)
        return QStringLiteral("MM-dd HH:00");
    return QStringLiteral("yyyy-MM-dd");
}
} // namespace

// What the plot area shows of the series, painted straight from the reduced points: Qt Charts'
// own series items build a stroked outline of every line for hovering, and fill areas slowly
// (4,000 points take 20 ms as a line and over a second as an area), so the chart's series only
// carry the names, kinds and colours of the legend, and this layer paints their points.
class ChartCanvas::Layer : public QGraphicsItem
{
public:
    enum class Form { Line, Fill, Bars };
    struct Piece {
        Form form = Form::Line;
        QColor pen, fill;
        QPolygonF points;  // Line, Fill
        QList<QRect> bars; // whole pixels: the painter fills those fast
        bool band = false; // the depth of a series in the depth view
    };
    // Z 1 puts the layer over siblings of default Z; the readout, at 100, stays above it.
    explicit Layer(QGraphicsItem *parent) : QGraphicsItem(parent) { setZValue(1); }
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->save();
        // Pieces are cut at the plot area, so points just outside the span do not spill over the
        // axes.
        painter->setClipRect(m_rect);
        for (const Piece &p : pieces) {
            switch (p.form) {
            case Form::Line: {
                // A one-pixel cosmetic pen is drawn line by line; a wider one is stroked and
                // filled as one outline, which takes the painter long for a zigzag of thousands
                // of points (a reduced series, or noisy values), so only short lines get it.
                QPen pen(p.pen, p.points.size() > 200 ? 1 : 2);
                pen.setCosmetic(true);
                painter->setPen(pen);
                painter->setBrush(Qt::NoBrush);
                painter->drawPolyline(p.points);
                break;
            }
            case Form::Fill:
                painter->setPen(Qt::NoPen);
                painter->setBrush(p.fill);
                // Dense fills come as rectangles and are drawn as such; others are one polygon.
                if (p.bars.isEmpty())
                    painter->drawPolygon(p.points, Qt::WindingFill);
                else
                    painter->drawRects(p.bars);
                break;
            case Form::Bars:
                painter->setPen(Qt::NoPen);
                painter->setBrush(p.fill);
                painter->drawRects(p.bars);
                break;
            }
        }
        painter->restore();
    }
    void setRect(const QRectF &rect)
    {
        // Needed before the bounding rectangle changes, so the scene drops its old geometry.
        prepareGeometryChange();
        m_rect = rect;
    }
    std::vector<Piece> pieces;

private:
    QRectF m_rect;
};

// 1 gives bars, 2 areas, and any other choice lines.
ChartCanvas::Kind ChartCanvas::kindOfChoice(int chartType)
{
    switch (chartType) {
    case 1:
        return Kind::Bar;
    case 2:
        return Kind::Area;
    default:
        return Kind::Line;
    }
}

ChartCanvas::ChartCanvas(QWidget *parent) : QChartView(new QChart, parent)
{
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::NoRubberBand);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    QChart *c = chart();
    c->setAnimationOptions(QChart::NoAnimation);
    c->legend()->setAlignment(Qt::AlignBottom);
    auto *x = new QDateTimeAxis;
    x->setTickCount(7);
    x->setFormat(QStringLiteral("MM-dd HH:mm"));
    auto *y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%.6g"));
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    // The axes stay hidden until a redraw has data to show.
    x->hide();
    y->hide();
    m_layer = new Layer(c);
    m_readout = new QGraphicsSimpleTextItem(c);
    m_readout->setZValue(100);
    m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
    m_band->hide();
    // Any later change of the plot area (a resize, the legend) draws again into the new one.
    connect(c, &QChart::plotAreaChanged, this, [this](const QRectF &area) {
        if (!m_redrawing && !m_data.empty() && area != m_drawnPlot)
            QTimer::singleShot(0, this, [this] {
                if (chart()->plotArea() != m_drawnPlot)
                    redraw();
            });
    });
}

ChartCanvas::~ChartCanvas() = default;

void ChartCanvas::clearData()
{
    // The span and the data span are left as they were.
    m_data.clear();
    m_summaries.clear();
    chart()->removeAllSeries();
    m_dataSeries.clear();
    m_limitSeries.clear();
    m_limits.clear();
    m_layer->pieces.clear();
    m_layer->update();
    chart()->setTitle(QString());
    for (QAbstractAxis *axis : chart()->axes())
        axis->hide();
    m_readout->setText(QString());
}

void ChartCanvas::setData(std::vector<ChartSeries> series, const QString &title)
{
    m_data = std::move(series);
    m_summaries.clear();
    for (const ChartSeries &s : m_data)
        m_summaries.push_back(SeriesReducer::summarize(s.y));
    m_limits.clear();
    rebuildSeries();
    chart()->setTitle(title);
    // The data span runs from the earliest first x to the latest last x among the series that have
    // points.
    m_dataFrom = m_dataTo = 0;
    bool any = false;
    for (const ChartSeries &s : m_data) {
        if (s.x.empty())
            continue;
        m_dataFrom = any ? std::min(m_dataFrom, s.x.front()) : s.x.front();
        m_dataTo = any ? std::max(m_dataTo, s.x.back()) : s.x.back();
        any = true;
    }
    // One point at t gives t - 60000 to t + 60000; no points at all give -60000 to 60000.
    if (m_dataTo <= m_dataFrom) // one point: a minute either side
        m_dataFrom -= 60000, m_dataTo += 60000;
    m_from = m_dataFrom;
    m_to = m_dataTo;
    redraw();
}

void ChartCanvas::setKind(Kind kind)
{
    m_kind = kind;
    redraw();
}

void ChartCanvas::setDepth(bool depth)
{
    m_depth = depth;
    redraw();
}

// Bounds a wanted span and redraws. With data 0 to 1,000,000 ms, asking 990,000 to 1,010,000
// shifts the span back to 980,000 to 1,000,000, keeping its width; a span as wide as the data or
// wider becomes the whole data.
void ChartCanvas::zoomTo(double from, double to)
{
    if (m_data.empty())
        return;
    if (to < from)
        std::swap(from, to);
    // Not closer than ten seconds, not beyond the data.
    constexpr double kClosest = 10000;
    // A 4-second span becomes 10 seconds around its middle.
    if (to - from < kClosest) {
        const double mid = (from + to) / 2;
        from = mid - kClosest / 2;
        to = mid + kClosest / 2;
    }
    const double whole = m_dataTo - m_dataFrom;
    if (to - from >= whole) {
        from = m_dataFrom;
        to = m_dataTo;
    } else if (from < m_dataFrom) {
        to += m_dataFrom - from;
        from = m_dataFrom;
    } else if (to > m_dataTo) {
        from -= to - m_dataTo;
        to = m_dataTo;
    }
    m_from = from;
    m_to = to;
    redraw();
}

void ChartCanvas::zoomBy(double factor, double around)
{
    // Keeps `around` at the same fraction of the span: 0 to 100 around 50 with factor 0.8 gives 10
    // to 90.
    zoomTo(around - (around - m_from) * factor, around + (m_to - around) * factor);
}

void ChartCanvas::panBy(double fraction)
{
    // Moves by a fraction of the current width; zoomTo stops it at the data's ends.
    const double d = (m_to - m_from) * fraction;
    zoomTo(m_from + d, m_to + d);
}

void ChartCanvas::showAll()
{
    zoomTo(m_dataFrom, m_dataTo);
}

QList<QAbstractSeries *> ChartCanvas::dataSeries() const
{
    return m_dataSeries;
}

int ChartCanvas::bandCount() const
{
    // Counts the depth pieces (bands and bar backs).
    return int(
        std::count_if(m_layer->pieces.begin(), m_layer->pieces.end(), [](const Layer::Piece &p) { return p.band; }));
}

int ChartCanvas::segmentCount() const
{
    // Counts the line and bar pieces, leaving out fills and depth pieces.
    return int(std::count_if(m_layer->pieces.begin(), m_layer->pieces.end(),
                             [](const Layer::Piece &p) { return !p.band && p.form != Layer::Form::Fill; }));
}

qsizetype ChartCanvas::drawnPoints() const
{
    qsizetype n = 0;
    for (const Layer::Piece &p : m_layer->pieces)
        if (!p.band && p.form != Layer::Form::Fill)
            n += p.form == Layer::Form::Bars ? p.bars.size() : p.points.size();
    return n;
}

void ChartCanvas::rebuildSeries()
{
    // The chart's series: one a variable or station in the chosen kind, and the limit lines.
    QChart *c = chart();
    // m_builtKind lets redraw rebuild only when the kind or the number of series has changed
    // since.
    c->removeAllSeries();
    m_dataSeries.clear();
    m_limitSeries.clear();
    m_limits.clear();
    m_builtKind = m_kind;
    auto *xAxis = c->axes(Qt::Horizontal).value(0);
    auto *yAxis = c->axes(Qt::Vertical).value(0);
    const auto attach = [&](QAbstractSeries *s) {
        c->addSeries(s);
        s->attachAxis(xAxis);
        s->attachAxis(yAxis);
    };
    const bool filled = m_kind == Kind::Bar || m_kind == Kind::Area;
    for (size_t j = 0; j < m_data.size(); ++j) {
        const QColor colour = colourOf(j);
        QAbstractSeries *s = nullptr;
        if (filled) {
            auto *upper = new QLineSeries;
            // The area series carries no points, only its legend entry; the upper line is
            // reparented so it goes with the area.
            auto *area = new QAreaSeries(upper);
            upper->setParent(area);
            area->setColor(colour);
            area->setBorderColor(colour.darker(120));
            s = area;
        } else {
            auto *line = new QLineSeries;
            line->setColor(colour);
            s = line;
        }
        s->setName(m_data[j].title);
        attach(s);
        m_dataSeries.append(s);
    }
    // The limits, each value once: named by the series when only one has it.
    const int n = int(m_data.size());
    for (int j = 0; j < n; ++j) {
        const ChartSeries &s = m_data[size_t(j)];
        for (bool upper : {true, false}) {
            const double v = upper ? s.high : s.low;
            // Only limits above zero are drawn; zero, negatives and NaN are skipped.
            if (!(v > 0))
                continue;
            const auto same = std::find_if(m_limits.begin(), m_limits.end(),
                                           [&](const Limit &l) { return l.value == v && l.upper == upper; });
            // A value that recurs keeps one line with its series title cleared: two series with an
            // upper limit of 50 give one untitled "上限 50".
            if (same != m_limits.end()) {
                same->title.clear();
                continue;
            }
            // Titled only when there are several series; coloured after the first series with that
            // value.
            m_limits.push_back({v, upper, n > 1 ? s.title : QString(), colourOf(size_t(j))});
        }
    }
    for (const Limit &l : m_limits) {
        auto *line = new QLineSeries;
        QPen pen(l.colour);
        pen.setStyle(l.upper ? Qt::DashLine : Qt::DotLine);
        pen.setWidthF(1.2);
        line->setPen(pen);
        line->setName(l.title + (l.upper ? QStringLiteral("上限 ") : QStringLiteral("下限 ")) +
                      QString::number(l.value, 'g', 6));
        attach(line);
        m_limitSeries.append(line);
    }
}

// Redraws the view span into the plot area as it currently is.
void ChartCanvas::redraw()
{
    // Laying out the chart below emits plotAreaChanged and may reach here again.
    if (m_redrawing)
        return;
    m_redrawing = true;
    QChart *c = chart();
    auto *xAxis = qobject_cast<QDateTimeAxis *>(c->axes(Qt::Horizontal).value(0));
    auto *yAxis = qobject_cast<QValueAxis *>(c->axes(Qt::Vertical).value(0));
    m_layer->pieces.clear();
    if (m_data.empty() || !xAxis || !yAxis) {
        if (xAxis)
            xAxis->hide();
        if (yAxis)
            yAxis->hide();
        m_layer->update();
        m_redrawing = false;
        return;
    }
    // setKind only sets the kind, so the legend series are rebuilt here when they no longer match.
    if (m_builtKind != m_kind || m_dataSeries.size() != qsizetype(m_data.size()))
        rebuildSeries();
    QRectF plot = c->plotArea();
    // At least 50 columns, even before the chart has a width.
    const int columns = std::max(50, int(plot.width()));
    const bool filled = m_kind == Kind::Bar || m_kind == Kind::Area;
    const int n = int(m_data.size());

    // Each series as the pixels can show it; the reduction keeps every column's smallest and
    // largest value, so the value span of what is visible is that of the reduced points.
    std::vector<SeriesReducer::Segments> reduced(static_cast<size_t>(n));
    double low = 0, high = 0;
    bool any = false;
    for (int j = 0; j < n; ++j) {
        const ChartSeries &s = m_data[size_t(j)];
        reduced[size_t(j)] = SeriesReducer::reduce(s.x, s.y, m_from, m_to, columns, &m_summaries[size_t(j)]);
        for (const QList<QPointF> &seg : reduced[size_t(j)])
            for (const QPointF &p : seg) {
                // Points outside the span, which the reduction may keep at the edges, do not widen
                // the value range.
                if (p.x() < m_from || p.x() > m_to)
                    continue;
                low = any ? std::min(low, p.y()) : p.y();
                high = any ? std::max(high, p.y()) : p.y();
                any = true;
            }
    }
    // Without visible points the axis shows 0 to 1.
    if (!any)
        low = 0, high = 1;
    // Limits within one spread of the values widen the range to show them: for values 10 to 20 the
    // spread is 10, so a limit of 28 is taken in and one of 35 is not.
    const double spread = std::max(high - low, std::abs(high) * 0.1 + 1e-9);
    for (const Limit &l : m_limits)
        if (l.value >= low - spread && l.value <= high + spread)
            low = std::min(low, l.value), high = std::max(high, l.value);
    // Bars and areas always include their zero baseline.
    if (filled)
        low = std::min(low, 0.0), high = std::max(high, 0.0);
    if (high <= low)
        high = low + 1;
    const double margin = (high - low) * 0.05;
    // No room below 0 for values that are never negative.
    m_yLow = low < 0 || !filled ? low - margin : low;
    if (low >= 0)
        m_yLow = std::max(m_yLow, 0.0);
    m_yHigh = high + margin;
    if (m_depth && plot.height() > 0) {
        // Room above for the series behind.
        const double room = kDepthY * n;
        // The top grows so the values fit below the room kept for the shifted series: 3 series in
        // a 400 px plot keep 21 px, adding 100 × 21 / 379, about 5.5, to a range of 100.
        m_yHigh += (m_yHigh - m_yLow) * room / std::max(plot.height() - room, 1.0);
    }
    xAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(m_from)), QDateTime::fromMSecsSinceEpoch(qint64(m_to)));
    xAxis->setFormat(timeFormat(m_to - m_from));
    // As many time labels as the plot's width holds whole (a narrow window shows fewer, not
    // cut ones).
    if (plot.width() > 0) {
        // The axis format applied to a sample time measures a label, plus a 16 px gap: 600 px with
        // 100 px labels gives 7 ticks, 250 px gives 3.
        const QString sample = QDateTime(QDate(2000, 12, 28), QTime(23, 58)).toString(xAxis->format());
        const int label = QFontMetrics(xAxis->labelsFont()).horizontalAdvance(sample) + 16;
        xAxis->setTickCount(std::clamp(int(plot.width() / label) + 1, 2, 7));
    }
    // Round tick values; the cursor reads the axis as it ends up.
    yAxis->setTickCount(6);
    yAxis->setRange(m_yLow, m_yHigh);
    // Nice numbers may widen the range, so the range is read back for the pixel scale and the
    // cursor.
    yAxis->applyNiceNumbers();
    m_yLow = yAxis->min();
    m_yHigh = yAxis->max();
    xAxis->show();
    yAxis->show();
    // Each limit line runs across the visible span at its value.
    for (qsizetype k = 0; k < m_limitSeries.size(); ++k)
        m_limitSeries[k]->replace(
            QList<QPointF>{{m_from, m_limits[size_t(k)].value}, {m_to, m_limits[size_t(k)].value}});
    // The axes' new labels move the plot area: lay out now and draw into the area as it is.
    if (c->layout())
        c->layout()->activate();
    plot = c->plotArea();
    m_drawnPlot = plot;

    // Values to the layer's pixels.
    const double sx = m_to > m_from ? plot.width() / (m_to - m_from) : 0;
    const double sy = m_yHigh > m_yLow ? plot.height() / (m_yHigh - m_yLow) : 0;
    // The baseline is 0 kept inside the axis: with an axis from 47.5 to 102.5, bars and areas rise
    // from 47.5.
    const double baseValue = std::clamp(0.0, m_yLow, m_yHigh);
    m_layer->setRect(plot);
    // Back to front in the depth view: the first series stands in front. Flat bars of many
    // points overlap: the tallest series go first, so the lower ones stay in sight.
    std::vector<int> order(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        order[size_t(k)] = m_depth ? n - 1 - k : k;
    if (m_kind == Kind::Bar && !m_depth) {
        // Series are ranked by their largest absolute reduced value; the stable sort keeps ties in
        // their order.
        std::vector<double> tallest(static_cast<size_t>(n), -std::numeric_limits<double>::infinity());
        for (int j = 0; j < n; ++j)
            for (const QList<QPointF> &seg : reduced[size_t(j)])
                for (const QPointF &p : seg)
                    tallest[size_t(j)] = std::max(tallest[size_t(j)], std::abs(p.y()));
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return tallest[size_t(a)] > tallest[size_t(b)]; });
    }
    for (int k = 0; k < n; ++k) {
        const int j = order[size_t(k)];
        const QColor colour = colourOf(size_t(j));
        // In depth, series j moves 10j px right and 7j px up.
        const double dx = m_depth ? j * kDepthX : 0, dy = m_depth ? -j * kDepthY : 0;
        const double baseY = plot.top() + (m_yHigh - baseValue) * sy + dy;
        const SeriesReducer::Segments &segments = reduced[size_t(j)];
        qsizetype visible = 0;
        for (const QList<QPointF> &seg : segments)
            visible += seg.size();
        // Bars: one slot a point shown, shared by the series side by side (in depth one behind
        // the other instead).
        const double slot = std::max(1.0, plot.width() / double(std::clamp<qsizetype>(visible, 1, columns)) * 0.9);
        const double share = m_depth ? slot : slot / n;
        const double offset = m_depth ? -slot / 2 : -slot / 2 + j * share;
        for (const QList<QPointF> &seg : segments) {
            QPolygonF line;
            line.reserve(seg.size() + 2);
            for (const QPointF &p : seg)
                line.append(
                    QPointF(plot.left() + (p.x() - m_from) * sx + dx, plot.top() + (m_yHigh - p.y()) * sy + dy));
            if (m_kind == Kind::Bar) {
                // Each point becomes one rectangle between its value and the baseline, so negative
                // values hang below it.
                Layer::Piece bars;
                bars.form = Layer::Form::Bars;
                bars.fill = colour;
                bars.bars.reserve(line.size());
                for (const QPointF &p : line)
                    bars.bars.append(
                        pixels(QRectF(QPointF(p.x() + offset, std::min(p.y(), baseY)),
                                      QPointF(p.x() + offset + std::max(share * 0.9, 1.0), std::max(p.y(), baseY)))));
                if (m_depth) {
                    // The side and top of each bar, one step back.
                    Layer::Piece back = bars;
                    back.band = true;
                    back.fill = colour.darker(150);
                    for (QRect &r : back.bars)
                        r.translate(int(kDepthX * 0.6), -int(kDepthY * 0.6));
                    m_layer->pieces.push_back(std::move(back));
                }
                m_layer->pieces.push_back(std::move(bars));
                continue;
            }
            // Many points to the pixel zigzag; their fills are filled as thin rectangles, one a
            // step, since filling such an outline as a polygon takes the painter seconds.
            const bool dense = line.size() > plot.width() / 3;
            // A step runs from its point to the next point's x, at least one pixel, plus `extra`;
            // the last point gets one pixel.
            const auto stepRect = [&](qsizetype i, double top, double bottom, double extra) {
                const double right = i + 1 < line.size() ? line[i + 1].x() : line[i].x() + 1;
                return pixels(QRectF(QPointF(line[i].x(), std::min(top, bottom)),
                                     QPointF(std::max(right, line[i].x() + 1) + extra, std::max(top, bottom))));
            };
            if (m_depth) {
                // The band from the line to the same line one step back.
                Layer::Piece band;
                band.form = Layer::Form::Fill;
                band.band = true;
                band.fill = colour.darker(140);
                if (dense) {
                    band.bars.reserve(line.size());
                    for (qsizetype i = 0; i < line.size(); ++i) {
                        const double next = i + 1 < line.size() ? line[i + 1].y() : line[i].y();
                        band.bars.append(
                            stepRect(i, std::min(line[i].y(), next) - kDepthY, std::max(line[i].y(), next), kDepthX));
                    }
                } else {
                    // The line forward and the shifted line backward close a ribbon between them.
                    band.points = line;
                    for (qsizetype i = line.size() - 1; i >= 0; --i)
                        band.points.append(line[i] + QPointF(kDepthX, -kDepthY));
                }
                m_layer->pieces.push_back(std::move(band));
            }
            if (m_kind == Kind::Area && !line.isEmpty()) {
                Layer::Piece area;
                area.form = Layer::Form::Fill;
                // Opaque: blending a translucent fill costs the painter ten times as much.
                area.fill = m_depth ? colour : colour.lighter(140);
                if (dense) {
                    area.bars.reserve(line.size());
                    for (qsizetype i = 0; i < line.size(); ++i) {
                        const double next = i + 1 < line.size() ? line[i + 1].y() : line[i].y();
                        // Up to the higher of the step's ends (the smaller pixel row).
                        area.bars.append(stepRect(i, std::min(line[i].y(), next), baseY, 0));
                    }
                } else {
                    // The outline is closed down to the baseline under the last and the first
                    // point.
                    area.points = line;
                    area.points.append(QPointF(line.back().x(), baseY));
                    area.points.append(QPointF(line.front().x(), baseY));
                }
                m_layer->pieces.push_back(std::move(area));
            }
            // Every segment also gets its line, darker on areas.
            Layer::Piece edge;
            edge.form = Layer::Form::Line;
            edge.pen = m_kind == Kind::Area ? colour.darker(120) : colour;
            edge.points = std::move(line);
            m_layer->pieces.push_back(std::move(edge));
        }
    }
    // The stable partition keeps the drawing order within the fills and within the lines.
    if (!m_depth) // flat: every fill under every line, so no line hides behind another's area
        std::stable_partition(m_layer->pieces.begin(), m_layer->pieces.end(),
                              [](const Layer::Piece &p) { return p.form != Layer::Form::Line; });
    m_layer->update();
    m_redrawing = false;
    // Emitted only after a full redraw; the early return for no data emits nothing.
    Q_EMIT spanChanged(m_from, m_to);
}

// The inverse of the redraw's mapping, using the axis range as it ended up; an empty plot gives
// (0, 0).
QPointF ChartCanvas::toValue(const QPoint &viewPos) const
{
    const QRectF plot = chart()->plotArea();
    const QPointF at = chart()->mapFromScene(mapToScene(viewPos));
    if (plot.width() <= 0 || plot.height() <= 0)
        return {};
    const double x = m_from + (at.x() - plot.left()) / plot.width() * (m_to - m_from);
    const double y = m_yHigh - (at.y() - plot.top()) / plot.height() * (m_yHigh - m_yLow);
    return {x, y};
}

void ChartCanvas::showCursor(const QPoint &viewPos)
{
    const QRectF plot = chart()->plotArea();
    const QPointF at = chart()->mapFromScene(mapToScene(viewPos));
    // Outside the plot or without data the readout is cleared.
    if (m_data.empty() || !plot.contains(at)) {
        m_readout->setText(QString());
        return;
    }
    const QPointF v = toValue(viewPos);
    m_readout->setText(QStringLiteral("时间：%1    数值：%2")
                           .arg(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(v.x())))
                                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                           .arg(v.y(), 0, 'g', 6));
    m_readout->setPos(plot.left() + 6, plot.top() + 4);
}

QString ChartCanvas::cursorText() const
{
    return m_readout->text();
}

void ChartCanvas::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    // The plot area follows the layout: reduce again to the new width.
    if (!m_data.empty()) {
        // Lays the chart out first so the reduction uses the new plot width.
        chart()->layout()->activate();
        redraw();
    }
}

void ChartCanvas::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
    // Middle button or Shift with the left button pans; the left button alone starts a zoom band;
    // the right button shows everything.
    if (event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
        m_panning = true;
        m_panFrom = m_from;
        m_panTo = m_to;
        setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::LeftButton && !m_data.empty()) {
        m_zooming = true;
        const QRectF plot = chart()->plotArea();
        const QPoint top = mapFromScene(chart()->mapToScene(plot.topLeft()));
        // The band starts one pixel wide at the press, as high as the plot.
        m_band->setGeometry(QRect(QPoint(m_pressAt.x(), top.y()), QSize(1, int(plot.height()))));
        m_band->show();
    } else if (event->button() == Qt::RightButton) {
        showAll();
    }
    event->accept();
}

void ChartCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_panning) {
        const QRectF plot = chart()->plotArea();
        if (plot.width() > 0) {
            // Measured from the span at the press, so moves do not add up: dragging 100 px right
            // on a 500 px plot of one hour shows 12 minutes earlier.
            const double d = -(pos.x() - m_pressAt.x()) / plot.width() * (m_panTo - m_panFrom);
            zoomTo(m_panFrom + d, m_panTo + d);
        }
    } else if (m_zooming) {
        const QRect g = m_band->geometry();
        m_band->setGeometry(QRect(QPoint(std::min(pos.x(), m_pressAt.x()), g.top()),
                                  QSize(std::abs(pos.x() - m_pressAt.x()) + 1, g.height())));
    }
    showCursor(pos);
    event->accept();
}

void ChartCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_zooming && event->button() == Qt::LeftButton) {
        m_zooming = false;
        m_band->hide();
        // A drag of four pixels or less counts as a click and does not zoom.
        if (std::abs(pos.x() - m_pressAt.x()) > 4)
            zoomTo(toValue(m_pressAt).x(), toValue(pos).x());
    }
    if (m_panning) {
        m_panning = false;
        unsetCursor();
    }
    event->accept();
}

void ChartCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    showAll();
    event->accept();
}

void ChartCanvas::wheelEvent(QWheelEvent *event)
{
    if (m_data.empty())
        return;
    // One wheel notch is 120; each notch up narrows the span to 0.8 around the time under the
    // cursor, each notch down widens it 1.25 times.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    zoomBy(std::pow(0.8, steps), toValue(event->position().toPoint()).x());
    showCursor(event->position().toPoint());
    event->accept();
}

void ChartCanvas::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        panBy(-0.1);
        break;
    case Qt::Key_Right:
        panBy(0.1);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(0.8, (m_from + m_to) / 2);
        break;
    case Qt::Key_Minus:
        zoomBy(1.25, (m_from + m_to) / 2);
        break;
    case Qt::Key_Home:
    case Qt::Key_Escape:
        showAll();
        break;
    default:
        // Other keys go to the base view and are not accepted here.
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ChartCanvas::ensureLaidOut()
{
    // A chart that was never shown has no size of its own yet.
    if (isVisible() && width() >= 300 && height() >= 200)
        return;
    const QSizeF size(std::max(width(), 1000), std::max(height(), 600));
    chart()->resize(size);
    scene()->setSceneRect(QRectF(QPointF(0, 0), size));
    chart()->layout()->activate();
    redraw();
}

void ChartCanvas::paintChart(QPainter *painter, const QRectF &target)
{
    ensureLaidOut();
    // The cursor readout is left out of the output and put back afterwards.
    const QString readout = m_readout->text();
    m_readout->setText(QString());
    const QRectF source = chart()->mapRectToScene(chart()->rect());
    // Keep the chart's proportions within the target.
    QRectF fit = target;
    // A 1000 × 600 chart into a 2000 × 1500 target scales by min(2, 2.5) = 2 to 2000 × 1200,
    // centred.
    const double scale = std::min(target.width() / source.width(), target.height() / source.height());
    fit.setSize(source.size() * scale);
    fit.moveCenter(target.center());
    scene()->render(painter, fit, source);
    m_readout->setText(readout);
}

void ChartCanvas::print(QPrinter *printer)
{
    QPainter painter(printer);
    paintChart(&painter, QRectF(painter.viewport()));
}

bool ChartCanvas::saveAs(const QString &path, QString *error)
{
    const bool pdf = QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    if (pdf) {
        QPdfWriter writer(path);
        writer.setPageOrientation(QPageLayout::Landscape);
        // A landscape page at 150 dots per inch; the result of ending the painter is the result of
        // the save.
        writer.setResolution(150);
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = QStringLiteral("无法写入文件");
            return false;
        }
        paintChart(&painter, QRectF(painter.viewport()));
        return painter.end();
    }
    ensureLaidOut();
    const QSizeF size = chart()->size();
    // Any other suffix gives a PNG at twice the chart's size on white, its painter finished before
    // the save.
    QImage image(size.toSize() * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintChart(&painter, QRectF(QPointF(0, 0), size));
    }
    if (!image.save(path, "PNG")) {
        if (error)
            *error = QStringLiteral("无法写入文件");
        return false;
    }
    return true;
}
