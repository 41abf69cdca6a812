#include "ChartCanvas.h"

#include "SeriesReducer.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRubberBand>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace
{
const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
                           QColor(0x17, 0xbe, 0xcf)};
QColor colourOf(size_t j)
{
    return kColours[j % (sizeof kColours / sizeof kColours[0])];
}

// The depth view: each series a band this many pixels deep, one behind the other.
constexpr double kDepthX = 10, kDepthY = 7;

QList<QPointF> shifted(const QList<QPointF> &points, double dx, double dy)
{
    QList<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &p : points)
        out.append(QPointF(p.x() + dx, p.y() + dy));
    return out;
}

// Bars of one series side by side with the others' in each slot of width `width`: a path that
// runs along the base line between them.
QList<QPointF> barPath(const QList<QPointF> &points, double width, int index, int count, double base)
{
    QList<QPointF> out;
    out.reserve(points.size() * 4);
    const double share = width / std::max(count, 1);
    for (const QPointF &p : points) {
        const double left = p.x() - width / 2 + index * share;
        const double right = left + share * 0.9;
        out.append(QPointF(left, base));
        out.append(QPointF(left, p.y()));
        out.append(QPointF(right, p.y()));
        out.append(QPointF(right, base));
    }
    return out;
}

QString timeFormat(double spanMs)
{
    if (spanMs <= 2 * 86400000.0)
        return QStringLiteral("MM-dd HH:mm");
    if (spanMs <= 120 * 86400000.0)
        return QStringLiteral("MM-dd HH:00");
    return QStringLiteral("yyyy-MM-dd");
}
} // namespace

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
    x->hide();
    y->hide();
    m_readout = new QGraphicsSimpleTextItem(c);
    m_readout->setZValue(100);
    m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
    m_band->hide();
}

ChartCanvas::~ChartCanvas() = default;

void ChartCanvas::clearData()
{
    m_data.clear();
    chart()->removeAllSeries();
    m_dataSeries.clear();
    chart()->setTitle(QString());
    for (QAbstractAxis *axis : chart()->axes())
        axis->hide();
    m_readout->setText(QString());
}

void ChartCanvas::setData(std::vector<ChartSeries> series, const QString &title)
{
    m_data = std::move(series);
    chart()->setTitle(title);
    m_dataFrom = m_dataTo = 0;
    bool any = false;
    for (const ChartSeries &s : m_data) {
        if (s.x.empty())
            continue;
        m_dataFrom = any ? std::min(m_dataFrom, s.x.front()) : s.x.front();
        m_dataTo = any ? std::max(m_dataTo, s.x.back()) : s.x.back();
        any = true;
    }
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

void ChartCanvas::zoomTo(double from, double to)
{
    if (m_data.empty())
        return;
    if (to < from)
        std::swap(from, to);
    // Not closer than ten seconds, not beyond the data.
    constexpr double kClosest = 10000;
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
    zoomTo(around - (around - m_from) * factor, around + (m_to - around) * factor);
}

void ChartCanvas::panBy(double fraction)
{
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

qsizetype ChartCanvas::drawnPoints() const
{
    qsizetype n = 0;
    for (QAbstractSeries *s : m_dataSeries) {
        if (auto *xy = qobject_cast<QXYSeries *>(s))
            n += xy->count();
        else if (auto *area = qobject_cast<QAreaSeries *>(s))
            n += area->upperSeries()->count();
    }
    return n;
}

void ChartCanvas::redraw()
{
    if (m_redrawing)
        return;
    m_redrawing = true;
    QChart *c = chart();
    c->removeAllSeries();
    m_dataSeries.clear();
    auto *xAxis = qobject_cast<QDateTimeAxis *>(c->axes(Qt::Horizontal).value(0));
    auto *yAxis = qobject_cast<QValueAxis *>(c->axes(Qt::Vertical).value(0));
    if (m_data.empty() || !xAxis || !yAxis) {
        if (xAxis)
            xAxis->hide();
        if (yAxis)
            yAxis->hide();
        m_redrawing = false;
        return;
    }
    const QRectF plot = c->plotArea();
    const int columns = std::max(50, int(plot.width() > 10 ? plot.width() : width() - 80));
    const double plotHeight = plot.height() > 10 ? plot.height() : std::max(100, height() - 100);
    const bool filled = m_kind == Kind::Bar || m_kind == Kind::Area;
    const int n = int(m_data.size());

    // The value span of what is visible; the limits when they lie near it.
    double low = 0, high = 0;
    bool any = false;
    for (const ChartSeries &s : m_data) {
        double l, h;
        if (SeriesReducer::valueRange(s.x, s.y, m_from, m_to, &l, &h)) {
            low = any ? std::min(low, l) : l;
            high = any ? std::max(high, h) : h;
            any = true;
        }
    }
    if (!any)
        low = 0, high = 1;
    const double spread = std::max(high - low, std::abs(high) * 0.1 + 1e-9);
    for (const ChartSeries &s : m_data)
        for (double limit : {s.high, s.low})
            if (limit > 0 && limit >= low - spread && limit <= high + spread)
                low = std::min(low, limit), high = std::max(high, limit);
    if (filled)
        low = std::min(low, 0.0), high = std::max(high, 0.0);
    if (high <= low)
        high = low + 1;
    const double margin = (high - low) * 0.05;
    m_yLow = low - (low < 0 || !filled ? margin : 0);
    m_yHigh = high + margin;
    // Value per pixel, for the depth view's offsets.
    const double perX = (m_to - m_from) / columns;
    if (m_depth) {
        // Room above for the bands behind.
        const double room = kDepthY * n;
        m_yHigh += (m_yHigh - m_yLow) * room / std::max(plotHeight - room, 1.0);
    }
    xAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(m_from)), QDateTime::fromMSecsSinceEpoch(qint64(m_to)));
    xAxis->setFormat(timeFormat(m_to - m_from));
    // Round tick values; the cursor reads the axis as it ends up.
    yAxis->setTickCount(6);
    yAxis->setRange(m_yLow, m_yHigh);
    yAxis->applyNiceNumbers();
    m_yLow = yAxis->min();
    m_yHigh = yAxis->max();
    const double perY = (m_yHigh - m_yLow) / plotHeight;
    xAxis->show();
    yAxis->show();
    // The legend in the order of the series; the depth view adds them back to front.
    c->legend()->setReverseMarkers(m_depth);

    const auto attach = [&](QAbstractSeries *s) {
        c->addSeries(s);
        s->attachAxis(xAxis);
        s->attachAxis(yAxis);
    };
    const auto hideMarker = [&](QAbstractSeries *s) {
        for (QLegendMarker *m : c->legend()->markers(s))
            m->setVisible(false);
    };
    // Bar width: the slot of one reduced point.
    const auto barWidth = [&](qsizetype points) {
        return (m_to - m_from) / double(std::clamp<qsizetype>(points, 1, columns)) * 0.9;
    };

    // Back to front in the depth view: the first series stands in front.
    for (int k = 0; k < n; ++k) {
        const int j = m_depth ? n - 1 - k : k;
        const ChartSeries &s = m_data[size_t(j)];
        const QColor colour = colourOf(size_t(j));
        const SeriesReducer::Segments segments = SeriesReducer::reduce(s.x, s.y, m_from, m_to, columns);
        qsizetype visible = 0;
        for (const QList<QPointF> &seg : segments)
            visible += seg.size();
        const double dx = m_depth ? j * kDepthX * perX : 0, dy = m_depth ? j * kDepthY * perY : 0;
        const double base = std::max(m_yLow, 0.0);
        bool first = true;
        QList<QAbstractSeries *> mine;
        for (const QList<QPointF> &seg : segments) {
            QList<QPointF> face =
                m_kind == Kind::Bar ? barPath(seg, barWidth(visible), m_depth ? 0 : j, m_depth ? 1 : n, base) : seg;
            if (m_depth) {
                // The band behind the face: from the face to the same line one step back.
                auto *front = new QLineSeries;
                auto *back = new QLineSeries;
                front->replace(shifted(face, dx, dy));
                back->replace(shifted(face, dx + kDepthX * perX, dy + kDepthY * perY));
                auto *band = new QAreaSeries(back, front);
                front->setParent(band);
                back->setParent(band);
                band->setColor(colour.darker(130));
                band->setBorderColor(colour.darker(160));
                attach(band);
                hideMarker(band);
                face = shifted(face, dx, dy);
            }
            QAbstractSeries *drawn = nullptr;
            if (m_kind == Kind::Line || m_kind == Kind::FastLine) {
                auto *line = new QLineSeries;
                line->replace(face);
                QPen pen(colour);
                pen.setWidthF(m_depth ? 2 : 1.5);
                line->setPen(pen);
                drawn = line;
            } else {
                auto *upper = new QLineSeries;
                upper->replace(face);
                QLineSeries *lower = nullptr;
                if (m_depth && (dx != 0 || dy != 0)) {
                    lower = new QLineSeries;
                    QList<QPointF> floor = face;
                    for (QPointF &p : floor)
                        p.setY(base + dy);
                    lower->replace(floor);
                }
                auto *area = new QAreaSeries(upper, lower);
                upper->setParent(area);
                if (lower)
                    lower->setParent(area);
                QColor fill = colour;
                if (m_kind == Kind::Area)
                    fill.setAlpha(m_depth ? 230 : 150);
                area->setColor(fill);
                area->setBorderColor(colour.darker(120));
                drawn = area;
            }
            drawn->setName(s.title);
            attach(drawn);
            if (!first)
                hideMarker(drawn);
            first = false;
            mine.append(drawn);
        }
        if (segments.empty()) {
            // A series without a visible point still keeps its place in the legend.
            auto *line = new QLineSeries;
            line->setName(s.title);
            line->setColor(colour);
            attach(line);
            mine.append(line);
        }
        // In the order of the series whichever way they were added.
        m_dataSeries = m_depth ? mine + m_dataSeries : m_dataSeries + mine;
    }
    // The limit lines, each value once.
    struct Limit {
        double value;
        bool upper;
        QString title;
        QColor colour;
    };
    std::vector<Limit> limits;
    for (int j = 0; j < n; ++j) {
        const ChartSeries &s = m_data[size_t(j)];
        for (bool upper : {true, false}) {
            const double v = upper ? s.high : s.low;
            if (!(v > 0))
                continue;
            const auto same = std::find_if(limits.begin(), limits.end(),
                                           [&](const Limit &l) { return l.value == v && l.upper == upper; });
            if (same != limits.end()) {
                same->title.clear(); // shared by several series: named by the limit alone
                continue;
            }
            limits.push_back({v, upper, n > 1 ? s.title : QString(), colourOf(size_t(j))});
        }
    }
    for (const Limit &l : limits) {
        auto *line = new QLineSeries;
        line->append(m_from, l.value);
        line->append(m_to, l.value);
        QPen pen(l.colour);
        pen.setStyle(l.upper ? Qt::DashLine : Qt::DotLine);
        pen.setWidthF(1.2);
        line->setPen(pen);
        line->setName(l.title + (l.upper ? QStringLiteral("上限 ") : QStringLiteral("下限 ")) +
                      QString::number(l.value, 'g', 6));
        attach(line);
    }
    m_redrawing = false;
    Q_EMIT spanChanged(m_from, m_to);
}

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
        chart()->layout()->activate();
        redraw();
    }
}

void ChartCanvas::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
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
    const QString readout = m_readout->text();
    m_readout->setText(QString());
    const QRectF source = chart()->mapRectToScene(chart()->rect());
    // Keep the chart's proportions within the target.
    QRectF fit = target;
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
