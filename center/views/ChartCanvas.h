#pragma once
// The chart of the data chart and the station comparison (TChart1, TChart2), on Qt Charts.
// Holds the full series and draws only what the pixels can show: at every redraw (a new span,
// a zoom, a pan, a resize) each series is reduced to the first, smallest, largest and last
// point of each pixel column of the visible span, so a year of minute data draws as fast as a
// day. The chart's series carry each series' name, kind and colour (title, legend, axes); a
// layer over the plot area paints their points. The time axis is a time axis; the variables' limits above 0 are dashed
// lines. Line, bar and area series, switched all at once; a depth view stands for 3D: each series drawn as a band, one
// behind the other. Zoom with a rubber band (left button) or the wheel, pan with the middle button, Shift+left button
// or the arrow keys, back to the whole span with the right button, a double click or Home. The time and value under the
// cursor show at the top of the plot. Prints and saves as PNG or PDF. Threading: user-interface thread only.
#include "ChartSeries.h"
#include "SeriesReducer.h"

#include <QChartView>
#include <QColor>

#include <vector>

class QAbstractSeries;
class QLineSeries;
class QGraphicsSimpleTextItem;
class QPainter;
class QPrinter;
class QRubberBand;

class ChartCanvas : public QChartView
{
    Q_OBJECT
public:
    // The series classes of the chart types: 0 line ("曲线"), 1 bar ("柱图"), 3 area ("面积"),
    // 6 fast line (the station comparison).
    enum class Kind { Line = 0, Bar = 1, Area = 3, FastLine = 6 };
    // chartType: 0 "曲线", 1 "柱图", 2 "面积".
    static Kind kindOfChoice(int chartType);

    explicit ChartCanvas(QWidget *parent = nullptr);
    ~ChartCanvas() override;

    // Removes every series and draws these over their whole span under this title.
    void setData(std::vector<ChartSeries> series, const QString &title);
    void clearData();
    const std::vector<ChartSeries> &data() const { return m_data; }

    // The class of every drawn series and of those drawn later.
    void setKind(Kind kind);
    Kind kind() const { return m_kind; }
    void setDepth(bool depth);
    bool depth() const { return m_depth; }

    // The visible time span (milliseconds since the epoch).
    double viewFrom() const { return m_from; }
    double viewTo() const { return m_to; }
    void zoomTo(double from, double to);
    void zoomBy(double factor, double around);
    void panBy(double fraction);
    void showAll();
    // The whole span of the data.
    double dataFrom() const { return m_dataFrom; }
    double dataTo() const { return m_dataTo; }

    // Draws the visible span again from the full series.
    void redraw();
    // The series on the chart that carry data (not limit lines or depth bands), and their
    // points on the chart.
    QList<QAbstractSeries *> dataSeries() const;
    // What the plot area paints: points (bars), pieces of line between gaps, depth bands.
    qsizetype drawnPoints() const;
    int segmentCount() const;
    int bandCount() const;
    QString cursorText() const;

    void print(QPrinter *printer);
    // PNG or PDF by the file's suffix; false with the reason.
    bool saveAs(const QString &path, QString *error = nullptr);
    // Paints the chart on the painter's device, filling `target`.
    void paintChart(QPainter *painter, const QRectF &target);

Q_SIGNALS:
    void spanChanged(double from, double to);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class Layer;
    struct Limit {
        double value;
        bool upper;
        QString title;
        QColor colour;
    };
    void rebuildSeries();
    QPointF toValue(const QPoint &viewPos) const;
    void showCursor(const QPoint &viewPos);
    // Lays the chart out at a printable size when it has never been shown.
    void ensureLaidOut();

    std::vector<ChartSeries> m_data;
    std::vector<SeriesReducer::Summary> m_summaries;
    Kind m_kind = Kind::Line;
    bool m_depth = false;
    double m_dataFrom = 0, m_dataTo = 0;
    double m_from = 0, m_to = 0;
    double m_yLow = 0, m_yHigh = 1;
    Kind m_builtKind = Kind::Line;
    QList<QAbstractSeries *> m_dataSeries;
    std::vector<Limit> m_limits;
    QList<QLineSeries *> m_limitSeries;
    Layer *m_layer = nullptr;
    QRectF m_drawnPlot; // the plot area the layer was drawn for
    QGraphicsSimpleTextItem *m_readout = nullptr;
    QRubberBand *m_band = nullptr;
    QPoint m_pressAt;
    bool m_zooming = false, m_panning = false;
    double m_panFrom = 0, m_panTo = 0;
    bool m_redrawing = false;
};
