// The chart pages as an operator uses them: the tabs "数据曲线", "数据比较" and "站点比较" in the
// main window following the selected station, drawing, the type switch applied to the drawn
// series, the table form and its export, the station comparison, printing to a PDF file, and
// the chart reduced to its pixels while zooming.
#include "ChartCanvas.h"
#include "ChartPage.h"
#include "Clock.h"
#include "ComparePage.h"
#include "DataViews.h"
#include "ExportFlow.h"
#include "GridTableModel.h"
#include "PageControls.h"
#include "Session.h"
#include "Skins.h"
#include "StationComparePage.h"
#include "ViewFixture.h"
#include "ViewHooks.h"
#include "frmMain.h"

#include "../gui/AskRecorder.h"

#include <QAreaSeries>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace ViewFixture;

namespace
{

const QString kSid1 = QStringLiteral("TEST0000000001");
const QString kSid2 = QStringLiteral("TEST0000000002");
const QString kSid3 = QStringLiteral("TEST0000000003");
const QString kCod = QStringLiteral("化学需氧量（CODcr）");
const QString kAmmonia = QStringLiteral("氨氮");

QStringList names(const QList<QAbstractSeries *> &series)
{
    QStringList out;
    for (QAbstractSeries *s : series)
        out << s->name();
    return out;
}

// The class of every drawn data series: 0 line, 1 area (bars are areas over a stepped path).
QList<int> classes(const ChartCanvas *chart)
{
    QList<int> out;
    for (QAbstractSeries *s : chart->dataSeries())
        out << (s->type() == QAbstractSeries::SeriesTypeLine   ? 0
                : s->type() == QAbstractSeries::SeriesTypeArea ? 1
                                                               : 9);
    return out;
}

class ChartPages : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        recorder = std::make_unique<Recorder>();
        Skins::setSettingsFile(dir.filePath(QStringLiteral("skins.ini")));
        frmMain::setListenPort(0);
        Clock::setFixed(at(2024, 3, 5, 12));
        db->addSite(QStringLiteral("一号站"), kSid1);
        db->addSite(QStringLiteral("二号站"), kSid2);
        db->addSite(QStringLiteral("三号站"), kSid3);
        assign(QStringLiteral("一号站"), {QStringLiteral("B01"), QStringLiteral("011"), QStringLiteral("060")});
        assign(QStringLiteral("二号站"), {QStringLiteral("011")});
        for (int h = 0; h < 48; ++h) {
            const QDateTime t = at(2024, 3, 1).addSecs(3600 * h);
            history(kSid1, t, 2061,
                    {{QStringLiteral("011"), h, 0, 20 + h % 7, 0},
                     {QStringLiteral("060"), h, 0, h == 5 ? QVariant() : QVariant(1 + h % 3 / 10.0), 0}});
            history(kSid2, t, 2061, {{QStringLiteral("011"), h, 0, 30 - h % 5, 0}});
        }
        ViewHooks::install();
        ExportFlow::setSaveAs([this](QWidget *, const QString &) { return chosenPath; });
        ExportFlow::setOpen([](const QString &) { return true; });
        PageControls::setAskPrinter([this](QWidget *, QPrinter *printer) {
            ++printDialogs;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdfPath);
            return true;
        });
    }
    void TearDown() override
    {
        PageControls::setAskPrinter({});
        ExportFlow::setSaveAs({});
        ExportFlow::setOpen({});
        ViewHooks::uninstall();
        Skins::setSettingsFile({});
        Session::current() = Session{};
        Clock::setFixed({});
        recorder.reset();
        db.reset();
    }
    static void signIn()
    {
        Session::current().CurrentUserName = QStringLiteral("管理员");
        Session::current().CurrentUserLevel = 1;
        Session::current().FirstLogin = false;
    }
    static void pick(QWidget *page, const QString &name)
    {
        auto *option = page->findChild<QRadioButton *>(name);
        ASSERT_NE(option, nullptr) << name.toStdString();
        QTest::mouseClick(option, Qt::LeftButton);
    }
    static void tick(QTreeWidget *tree, const QStringList &texts)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->setCheckState(0, texts.contains(tree->topLevelItem(i)->text(0)) ? Qt::Checked
                                                                                                   : Qt::Unchecked);
    }
    static QStringList items(const QTreeWidget *tree)
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(0);
        return out;
    }

    QTemporaryDir dir;
    AskRecorder ask;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Recorder> recorder;
    QString chosenPath;
    QString pdfPath;
    int printDialogs = 0;
};

TEST_P(ChartPages, ChartComparisonAndStationComparisonInTheMainWindow)
{
    signIn();
    frmMain w;
    w.load();
    w.resize(1240, 760);
    w.show();
    QCoreApplication::processEvents();
    DataViews *v = w.findChild<DataViews *>();
    ASSERT_NE(v, nullptr);
    QTabWidget *tabs = w.viewTabs();
    EXPECT_EQ(tabs->widget(3), v->chartPage());
    EXPECT_EQ(tabs->widget(5), v->comparePage());
    EXPECT_EQ(tabs->widget(6), v->stationComparePage());

    // The station's water-quality variables (no flow) and the other stations.
    ChartPage *chart = v->chartPage();
    EXPECT_EQ(items(chart->variables()), (QStringList{kCod, kAmmonia}));
    StationComparePage *stations = v->stationComparePage();
    EXPECT_EQ(items(stations->stations()), (QStringList{QStringLiteral("二号站"), QStringLiteral("三号站")}));
    tabs->setCurrentWidget(stations);
    ASSERT_EQ(stations->variables()->count(), 2);
    EXPECT_EQ(stations->variables()->currentText(), QStringLiteral("011*") + kCod);
    ComparePage *compare = v->comparePage();
    compare->setKind(HistoryView::Kind::Day);
    tabs->setCurrentWidget(compare);
    EXPECT_EQ(compare->kind(), HistoryView::Kind::Minute);
    // Two days of hour data against each other, exported in the comparison layout.
    compare->start1()->setDate(QDate(2024, 3, 1));
    compare->end1()->setDate(QDate(2024, 3, 1));
    compare->start2()->setDate(QDate(2024, 3, 2));
    compare->end2()->setDate(QDate(2024, 3, 2));
    pick(compare, QStringLiteral("optCompareDataType1"));
    QTest::mouseClick(compare->compareButton(), Qt::LeftButton);
    const Grid &compared = compare->model()->grid();
    ASSERT_EQ(compared.rowCount(), 10);
    EXPECT_EQ(compared.text(0, 0), QStringLiteral("一号站不同时段数据比较"));
    EXPECT_EQ(compared.text(2, 0), kCod);
    EXPECT_EQ(compared.text(5, 2), QLocale().toString(0.0, 'f', 2)); // no limits: no exceedance
    chosenPath = dir.filePath(QStringLiteral("compare.xlsx"));
    QTest::mouseClick(compare->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(chosenPath));

    // Two variables of hour data as lines, then bars and areas: every drawn series follows.
    tabs->setCurrentWidget(chart);
    chart->startDate()->setDate(QDate(2024, 3, 1));
    chart->endDate()->setDate(QDate(2024, 3, 2));
    pick(chart, QStringLiteral("optDataSource2"));
    tick(chart->variables(), {kCod, kAmmonia});
    QTest::mouseClick(chart->drawButton(), Qt::LeftButton);
    ChartCanvas *c = chart->chart();
    EXPECT_TRUE(chart->chartShowing());
    EXPECT_EQ(c->chart()->title(), QStringLiteral("一号站数据图表"));
    EXPECT_EQ(names(c->dataSeries()), (QStringList{kCod, kAmmonia}));
    EXPECT_EQ(classes(c), (QList<int>{0, 0}));
    const qsizetype linePoints = c->drawnPoints();
    EXPECT_EQ(linePoints, 48 + 47); // ammonia's NULL adds no point and breaks its line
    EXPECT_EQ(c->segmentCount(), 3);
    pick(chart, QStringLiteral("chartType1"));
    EXPECT_EQ(c->kind(), ChartCanvas::Kind::Bar);
    EXPECT_EQ(classes(c), (QList<int>{1, 1}));
    EXPECT_EQ(names(c->dataSeries()), (QStringList{kCod, kAmmonia}));
    EXPECT_EQ(c->drawnPoints(), linePoints); // drawn again as bars, one a point
    pick(chart, QStringLiteral("chartType2"));
    EXPECT_EQ(c->kind(), ChartCanvas::Kind::Area);
    EXPECT_EQ(classes(c), (QList<int>{1, 1}));
    // The depth view keeps the same series, each with its band.
    pick(chart, QStringLiteral("chartdim1"));
    EXPECT_TRUE(c->depth());
    EXPECT_EQ(names(c->dataSeries()), (QStringList{kCod, kAmmonia}));
    EXPECT_EQ(c->bandCount(), 3); // one a piece of line
    pick(chart, QStringLiteral("chartdim0"));
    // A later draw takes the chosen type.
    pick(chart, QStringLiteral("chartType1"));
    tick(chart->variables(), {kCod});
    QTest::mouseClick(chart->drawButton(), Qt::LeftButton);
    EXPECT_EQ(classes(c), (QList<int>{1}));
    pick(chart, QStringLiteral("chartType0"));
    EXPECT_EQ(classes(c), (QList<int>{0}));

    // The table form, its export in the plain layout; "打印" prints only the chart.
    QTest::mouseClick(chart->tableButton(), Qt::LeftButton);
    EXPECT_FALSE(chart->chartShowing());
    EXPECT_EQ(chart->model()->grid().rowCount(), 49);
    EXPECT_EQ(chart->model()->grid().text(1, 0), QStringLiteral("2024-03-01 00:00:00"));
    EXPECT_EQ(chart->model()->grid().text(1, 1), QStringLiteral("20"));
    chosenPath = dir.filePath(QStringLiteral("chart.xlsx"));
    QTest::mouseClick(chart->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(chosenPath));
    pdfPath = dir.filePath(QStringLiteral("table.pdf"));
    QTest::mouseClick(chart->printButton(), Qt::LeftButton);
    EXPECT_EQ(printDialogs, 0);
    QTest::mouseClick(chart->drawButton(), Qt::LeftButton);
    QTest::mouseClick(chart->printButton(), Qt::LeftButton);
    EXPECT_EQ(printDialogs, 1);
    EXPECT_TRUE(QFile::exists(pdfPath));

    // The station comparison: the current station first, a station without data says so.
    tabs->setCurrentWidget(stations);
    stations->startDate()->setDate(QDate(2024, 3, 1));
    stations->endDate()->setDate(QDate(2024, 3, 2));
    pick(stations, QStringLiteral("optDataSource32"));
    tick(stations->stations(), {QStringLiteral("三号站"), QStringLiteral("二号站")});
    recorder->boxes.clear();
    QTest::mouseClick(stations->drawButton(), Qt::LeftButton);
    EXPECT_EQ(names(stations->chart()->dataSeries()),
              (QStringList{QStringLiteral("一号站"), QStringLiteral("二号站")}));
    EXPECT_EQ(classes(stations->chart()), (QList<int>{0, 0}));
    EXPECT_EQ(recorder->boxes, QStringList{QStringLiteral("三号站没有数据")});
    pdfPath = dir.filePath(QStringLiteral("stations.pdf"));
    QTest::mouseClick(stations->printButton(), Qt::LeftButton);
    EXPECT_EQ(printDialogs, 2);
    EXPECT_TRUE(QFile::exists(pdfPath));
}

INSTANTIATE_TEST_SUITE_P(Backends, ChartPages, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

// A year of minute data: a sine with a spike, and a gap.
std::vector<ChartSeries> yearOfMinutes()
{
    ChartSeries s;
    s.title = QStringLiteral("化学需氧量");
    s.high = 40;
    const double start = double(at(2024, 1, 1).toMSecsSinceEpoch());
    for (int i = 0; i < 525600; ++i) {
        if (i == 200000)
            s.addGap(start + i * 60000.0);
        else
            s.add(start + i * 60000.0, 30 + 10 * std::sin(i / 1440.0 * 6.283) + (i == 300000 ? 50 : 0));
    }
    std::vector<ChartSeries> v;
    v.push_back(std::move(s));
    return v;
}

// Columns of the picture that hold the colour of the first series.
std::pair<int, int> colouredColumns(const QImage &image, QColor colour)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                    std::abs(p.blue() - colour.blue()) <
                60) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    return {first, last};
}

TEST(ChartCanvas, PrintsToAPdfFileAtFullSize)
{
    QTemporaryDir dir;
    ChartCanvas chart; // never shown, as when printing straight after drawing
    chart.setData(yearOfMinutes(), QStringLiteral("一号站数据图表"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    printer.setOutputFileName(pdf);
    chart.print(&printer);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_TRUE(bytes.contains("/Type /Page"));
    // The same drawing on a page-sized picture: the line runs across the page, not in a corner.
    QImage page(1400, 1000, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        chart.paintChart(&painter, QRectF(0, 0, 1400, 1000));
    }
    const auto [first, last] = colouredColumns(page, QColor(0x1f, 0x77, 0xb4));
    EXPECT_LT(first, 1400 * 0.15);
    EXPECT_GT(last, 1400 * 0.85);
    // And as PNG and PDF files.
    for (const char *name : {"chart.png", "saved.pdf"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(chart.saveAs(path)) << name;
        EXPECT_GT(QFileInfo(path).size(), 5000) << name;
    }
    QImage png(dir.filePath(QStringLiteral("chart.png")));
    ASSERT_FALSE(png.isNull());
    const auto [pngFirst, pngLast] = colouredColumns(png, QColor(0x1f, 0x77, 0xb4));
    EXPECT_LT(pngFirst, png.width() * 0.15);
    EXPECT_GT(pngLast, png.width() * 0.85);
}

TEST(ChartCanvas, ZoomAndPanDrawOnlyWhatThePixelsShow)
{
    ChartCanvas chart;
    chart.resize(1000, 600);
    chart.show();
    QCoreApplication::processEvents();
    chart.setData(yearOfMinutes(), QStringLiteral("一号站数据图表"));
    const double from = chart.dataFrom(), to = chart.dataTo();
    EXPECT_EQ(chart.viewFrom(), from);
    EXPECT_EQ(chart.viewTo(), to);
    const int width = int(chart.chart()->plotArea().width());
    ASSERT_GT(width, 500);
    // The spike and the gap are kept in the whole span: the value axis reaches the spike.
    EXPECT_LE(chart.drawnPoints(), 4 * (width + 4));
    EXPECT_EQ(chart.dataSeries().size(), 1);
    EXPECT_EQ(chart.segmentCount(), 2); // the gap splits the line
    // A day: every minute of it drawn.
    const double day = 86400000.0;
    chart.zoomTo(from + 100 * day, from + 101 * day);
    EXPECT_EQ(chart.viewFrom(), from + 100 * day);
    EXPECT_EQ(chart.drawnPoints(), 1441 + 2);
    chart.panBy(0.5);
    EXPECT_EQ(chart.viewFrom(), from + 100.5 * day);
    // Wheel towards the person: out, around the cursor; a right click: the whole span.
    const QPoint middle = chart.mapFromScene(chart.chart()->mapToScene(chart.chart()->plotArea().center()));
    QWheelEvent wheel(middle, chart.mapToGlobal(middle), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(chart.viewport(), &wheel);
    EXPECT_NEAR(chart.viewTo() - chart.viewFrom(), day * 1.25, 1000);
    QTest::mouseMove(chart.viewport(), middle);
    EXPECT_TRUE(chart.cursorText().startsWith(QStringLiteral("时间：2024-")));
    QTest::mouseClick(chart.viewport(), Qt::RightButton, {}, middle);
    EXPECT_EQ(chart.viewFrom(), from);
    EXPECT_EQ(chart.viewTo(), to);
    // A rubber band across the middle tenth of the plot.
    const QRectF plot = chart.chart()->plotArea();
    const QPoint a =
        chart.mapFromScene(chart.chart()->mapToScene(QPointF(plot.left() + plot.width() * 0.45, plot.center().y())));
    const QPoint b =
        chart.mapFromScene(chart.chart()->mapToScene(QPointF(plot.left() + plot.width() * 0.55, plot.center().y())));
    QTest::mousePress(chart.viewport(), Qt::LeftButton, {}, a);
    QTest::mouseMove(chart.viewport(), b);
    QTest::mouseRelease(chart.viewport(), Qt::LeftButton, {}, b);
    EXPECT_NEAR((chart.viewTo() - chart.viewFrom()) / (to - from), 0.1, 0.01);
}

} // namespace
