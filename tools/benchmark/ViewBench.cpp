/*
 * Times the application's real-time view, reports, alarm list, history view, charts and export
 * against a bare replay of the SQL each one runs, on SQLite and, when a port is given, PostgreSQL.
 * runViewBench prepares one catalog per backend and starts this same executable three times with
 * "--view-child" and a mode (ops, charts or export). In that process, viewBenchChild opens the
 * catalog and hands over to childOps, childCharts or childExport. In the child, capture records
 * the statements an operation issues through StatementLog, bare replays them with every row read,
 * and printPlans explains them; every finding goes to stdout as a tab-separated RESULT, PLAN,
 * PLANLINE, PLANCOST or NOTE line. runChild parses those lines back, runViewBench turns the
 * numbers into ViewBenchRow entries with targets and pass flags, and because each mode runs in its
 * own process, its VmHWM peak is kept apart from the others'.
 */
#include "ViewBench.h"

#include "AlarmList.h"
#include "ChartCanvas.h"
#include "ChartData.h"
#include "ChartStore.h"
#include "DBIO.h"
#include "DailyConcentrationReport.h"
#include "DailyDischargeReport.h"
#include "DbConfig.h"
#include "GridExport.h"
#include "GridTableModel.h"
#include "GridView.h"
#include "HistoryView.h"
#include "HourlyConcentrationReport.h"
#include "HourlyFlowReport.h"
#include "MonthlyDischargeReport.h"
#include "RealTimeView.h"
#include "RowCursor.h"
#include "StatementLog.h"
#include "StationComparison.h"
#include "UserMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace
{

using Clock = std::chrono::steady_clock;

// Converts a steady-clock interval to fractional milliseconds, so a sub-millisecond step such as a
// short repaint keeps its size instead of rounding to zero.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in run order. Empty input
// gives 0, and an even count averages the two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and
// gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Returns the number after "field:" in the process's /proc status, which is given in kB: the line
// "VmHWM:   524288 kB" is trimmed to "524288 kB", split at the space and read as 524288. It
// returns -1 when the file cannot be opened or the field is absent; callers divide by 1024, so a
// missing field shows as a negative MB figure, which fails the "> 0" checks in runViewBench.
long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon is part of the key, so a field name cannot match a longer field whose name begins
    // with the same letters.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The child's only channel to the parent: each line goes to stdout as UTF-8 and is flushed at
// once, so runChild, reading the pipe, receives it while the measuring still runs rather than when
// a buffer fills.
void out(const QString &line)
{
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

// Writes "RESULT", the key and the value with four decimals, separated by tabs;
// result("alarms.op", 12.3) prints "RESULT\talarms.op\t12.3000", which runChild parses back into
// its results map.
void result(const QString &key, double value)
{
    out(QStringLiteral("RESULT\t%1\t%2").arg(key).arg(value, 0, 'f', 4));
}

// Installed in the child before the database opens. Information text becomes a NOTE line, which
// runChild hands to the caller's say callback, and askNewAdminPassword returns an empty QString
// without asking.
class Quiet final : public UserMessages
{
public:
    void information(const QString &text) override { out(QStringLiteral("NOTE\t") + text); }
    QString askNewAdminPassword() override { return {}; }
};

// One statement as StatementLog reports it: the SQL text, its bound parameters, and whether it
// changes data, which decides how bare replays it.
struct Statement {
    QString sql;
    QVariantList params;
    bool writes = false;
};

// Runs `op` and keeps the statements it ran.
template <typename Op> std::vector<Statement> capture(Op &&op)
{
    std::vector<Statement> seen;
    // The listener appends to the local vector by reference, so only statements run while op runs
    // are collected.
    StatementLog::setListener([&seen](const QString &sql, const QVariantList &params, bool writes) {
        seen.push_back({sql, params, writes});
    });
    op();
    // Clearing the listener here is required: the lambda still refers to `seen`, which goes out of
    // scope as the function returns, so a statement run later would otherwise write through a
    // dangling reference.
    StatementLog::setListener({});
    return seen;
}

// The statements bare: every row stepped through and every value read, nothing kept; the
// writes of one operation in one transaction, as the operation runs them.
double bare(const std::vector<Statement> &statements, int64_t *rows = nullptr)
{
    const auto start = Clock::now();
    // The std::optional lets a transaction exist only when at least one captured statement writes;
    // a list of reads alone replays without one, and commit is reached only through tx.
    const bool writes = std::any_of(statements.begin(), statements.end(), [](const Statement &s) { return s.writes; });
    std::optional<DbTransaction> tx;
    if (writes)
        tx.emplace();
    int64_t n = 0;
    // The sum goes into a volatile so the optimizer cannot drop reads whose values are otherwise
    // unused; the sum itself is never reported.
    volatile double sink = 0;
    for (const Statement &s : statements) {
        if (s.writes) {
            DBIO::ExecuteSQL(s.sql, s.params);
            continue;
        }
        RowCursor c(s.sql, s.params);
        while (c.next()) {
            ++n;
            for (int i = 0; i < c.columnCount(); ++i) {
                // When the cursor reports numbers as text, every column is read as text and only
                // its length is added, instead of dispatching on the column's kind.
                if (c.numbersAsText()) {
                    sink = sink + double(c.text(i).size());
                    continue;
                }
                switch (c.kind(i)) {
                case RowCursor::Kind::Real:
                    sink = sink + c.real(i);
                    break;
                case RowCursor::Kind::Integer:
                    sink = sink + double(c.integer(i));
                    break;
                case RowCursor::Kind::Text:
                    sink = sink + double(c.text(i).size());
                    break;
                case RowCursor::Kind::Null:
                    break;
                }
            }
        }
    }
    // The commit comes after all statements, reads included, so the measured time covers the whole
    // transaction; the row count covers only the rows of read statements.
    if (tx)
        tx->commit();
    if (rows)
        *rows = n;
    return msSince(start);
}

// The names a statement gives the tables that hold every station's rows (the table itself and
// its alias), which must be read through an index.
QStringList bigTableNames(const QString &sql)
{
    // Group 1 is the table name and group 2 an optional alias right after it; the negative
    // lookahead keeps keywords from being taken as aliases. "from historydatanew h where" yields
    // "historydatanew" and "h", while "from alarm where" yields only "alarm". Names are lowercased
    // so they compare with the plan's words after toLower.
    static const QRegularExpression table(
        QStringLiteral("\\b(rtdatanew|historydatanewtmp|historydatanew|runtime|alarm)\\b(?:\\s+(?!where\\b|group\\b|"
                       "order\\b|select\\b|set\\b)([a-z]\\w*))?"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (auto it = table.globalMatch(sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        names << m.captured(1).toLower();
        if (!m.captured(2).isEmpty())
            names << m.captured(2).toLower();
    }
    return names;
}

// Plans: one line per statement and plan step, and whether a station's rows are read whole.
void printPlans(const QString &op, const std::vector<Statement> &statements)
{
    // The backend chooses both the explain prefix and the column that holds the plan text:
    // SQLite's "explain query plan" rows carry it in column 3, and PostgreSQL's explain returns
    // one text column.
    const bool sqlite = DBIO::dialect().backend() == Backend::SQLite;
    QStringList seen;
    for (const Statement &s : statements) {
        // Statements starting with lowercase "lock" are not explained. An SQL text already
        // explained for this operation is skipped even if its parameters differ, so each distinct
        // statement gets one PLAN line.
        if (s.sql.startsWith(QLatin1String("lock")) || seen.contains(s.sql))
            continue;
        seen << s.sql;
        RowCursor plan((sqlite ? QStringLiteral("explain query plan ") : QStringLiteral("explain ")) + s.sql, s.params);
        QStringList lines;
        while (plan.next())
            lines << QString::fromUtf8(plan.text(sqlite ? 3 : 0));
        const QStringList big = bigTableNames(s.sql);
        bool scans = false;
        for (const QString &l : lines) {
            const QString t = l.trimmed();
            if (sqlite) {
                // "SCAN x" without an index reads the whole table.
                const QStringList words = t.split(QLatin1Char(' '));
                // On SQLite, a step whose first word is SCAN and whose second word is a big table
                // or its alias counts as a whole-table read unless the line names an index with
                // USING. "SCAN h" counts; "SCAN h USING INDEX ..." does not.
                if (words.value(0) == QLatin1String("SCAN") && big.contains(words.value(1).toLower()) &&
                    !t.contains(QLatin1String("USING")))
                    scans = true;
            } else {
                // On PostgreSQL, any plan line containing "Seq Scan on " followed by one of the
                // big names counts, compared without regard to case.
                for (const QString &name : big)
                    if (t.contains(QStringLiteral("Seq Scan on ") + name, Qt::CaseInsensitive))
                        scans = true;
            }
        }
        // On PostgreSQL a whole-table read may be the planner's cheaper choice (a station whose
        // rows lie on most of the table's pages): the same statement with sequential scans
        // disabled shows the index plan and its cost beside the chosen one.
        QString verdict = scans ? QStringLiteral("SCAN") : QStringLiteral("index");
        QStringList indexLines;
        if (scans && !sqlite) {
            // set_config with false changes the setting for the whole session, not one
            // transaction. That is why it is switched back on right after the forced explain:
            // otherwise every later statement in this child would be planned without sequential
            // scans.
            DBIO::GetValue(QStringLiteral("select set_config('enable_seqscan', 'off', false)"));
            RowCursor forced(QStringLiteral("explain ") + s.sql, s.params);
            while (forced.next())
                indexLines << QString::fromUtf8(forced.text(0));
            DBIO::GetValue(QStringLiteral("select set_config('enable_seqscan', 'on', false)"));
            // Reads the total cost from the first plan line, which is the top node: "Seq Scan on x
            // (cost=0.00..1834.00 rows=...)" gives 1834. A line without a cost gives -1.
            const auto totalCost = [](const QStringList &plan) {
                static const QRegularExpression cost(QStringLiteral("cost=[0-9.]+\\.\\.([0-9.]+)"));
                const QRegularExpressionMatch m = cost.match(plan.value(0));
                return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
            };
            const double chosen = totalCost(lines), index = totalCost(indexLines);
            // Only when both costs are found and the index plan costs more does the verdict become
            // SCAN-CHEAPER. The two costs follow it after tabs, rounded to whole numbers, and are
            // split out again for the PLANCOST line.
            if (chosen > 0 && index > chosen)
                verdict = QStringLiteral("SCAN-CHEAPER\t%1\t%2").arg(chosen, 0, 'f', 0).arg(index, 0, 'f', 0);
        }
        // The PLAN line carries only the verdict's first section (index, SCAN or SCAN-CHEAPER),
        // which runViewBench compares as field 2; the SQL is the last field.
        out(QStringLiteral("PLAN\t%1\t%2\t%3").arg(op, verdict.section(QLatin1Char('\t'), 0, 0), s.sql));
        for (const QString &l : lines)
            out(QStringLiteral("PLANLINE\t") + l);
        if (verdict.startsWith(QLatin1String("SCAN-CHEAPER"))) {
            out(QStringLiteral("PLANCOST\t%1\t%2")
                    .arg(verdict.section(QLatin1Char('\t'), 1, 1), verdict.section(QLatin1Char('\t'), 2, 2)));
            for (const QString &l : indexLines)
                out(QStringLiteral("PLANLINE\t(index plan) ") + l);
        }
    }
}

// Operation and bare times of pairs run one right after the other; the ratio is the median of
// the pairs' ratios, which the drift of a shared machine moves less than it moves either time.
struct Timed {
    // op[i] and bare[i] are always pushed together, so equal indexes belong to the same pair.
    std::vector<double> op, bare;
    double ratio() const
    {
        std::vector<double> r;
        // Pairs without a positive bare time are left out. With op {10, 12, 30} and bare {5, 6,
        // 10}, the ratios are 2, 2 and 3, and the median is 2.
        for (size_t i = 0; i < op.size() && i < bare.size(); ++i)
            if (bare[i] > 0)
                r.push_back(op[i] / bare[i]);
        return median(r);
    }
    // The results under `key`: the median times and the ratio.
    void report(const QString &key) const
    {
        result(key + QStringLiteral(".op"), median(op));
        result(key + QStringLiteral(".bare"), median(bare));
        result(key + QStringLiteral(".ratio"), ratio());
    }
};

// Runs an operation once for its plans (under `planName`), then `pairs` * 2 times beside its
// bare statements; writes its median times, their ratio and its records under `name`.
void timeOperation(const QString &name, const QString &planName, int pairs, const std::function<int()> &run)
{
    // Runs the operation pairs * 2 + 1 times. The first run only prints plans and warms caches.
    // Each later run adds its operation time and the bare time of the statements that same run
    // issued, replayed right after it, so pairs = 3 gives 7 runs and 6 pairs. The record count
    // reported is the last run's.
    Timed t;
    int records = 0;
    for (int p = 0; p < pairs * 2 + 1; ++p) {
        double ms = 0;
        const std::vector<Statement> statements = capture([&] {
            const auto start = Clock::now();
            records = run();
            ms = msSince(start);
        });
        const double b = bare(statements);
        if (p == 0) {
            printPlans(planName, statements);
            continue;
        }
        t.op.push_back(ms);
        t.bare.push_back(b);
    }
    t.report(name);
    result(name + QStringLiteral(".records"), records);
}

int childOps(const QStringList &args)
{
    // The arguments after the mode, in the order runChild passes them: 0 is the catalog config, 1
    // the first day in ISO form, 2 the number of days, 3 the pairs, 4 the history pairs, 5 the
    // export file.
    const QDate first = QDate::fromString(args.value(1), Qt::ISODate);
    const int days = args.value(2).toInt();
    // A missing or zero count reads as 0 from toInt, so at least one pair is run.
    const int pairs = std::max(1, args.value(3).toInt());
    const int historyPairs = std::max(1, args.value(4).toInt());
    const ViewStation station{QString::fromUtf8(ViewBenchData::BigStation), QString::fromLatin1(ViewBenchData::BigSid)};
    // The span is inclusive: days = 3 covers first, first + 1 and first + 2, so last is first + 2.
    const QDate last = first.addDays(days - 1);
    // The day the reports show lies in the middle of the span: days = 365 gives first + 182.
    const QDate reportDay = first.addDays(days / 2);
    constexpr int width = 18000; // twips, a wide window

    // Real-time view: the first page, then older and newer pages.
    {
        Grid grid;
        RealTimeView view(grid);
        Timed firstPage, older, newer;
        bool planned = false;
        // Runs pairs * 4 + 1 rounds of 21 steps each: the first page, ten Next steps counted as
        // older pages, and ten Pre steps counted as newer ones. Round 0 is dropped, so pairs = 2
        // gives 9 rounds, 8 first-page samples, and 80 samples each of older and newer pages.
        for (int p = 0; p < pairs * 4 + 1; ++p) {
            view.setStation(station);
            std::vector<std::pair<RealTimeView::Direction, Timed *>> steps{{RealTimeView::Direction::None, &firstPage}};
            for (int k = 0; k < 10; ++k)
                steps.push_back({RealTimeView::Direction::Next, &older});
            for (int k = 0; k < 10; ++k)
                steps.push_back({RealTimeView::Direction::Pre, &newer});
            for (const auto &[direction, timed] : steps) {
                Clock::time_point start;
                double ms = 0;
                const std::vector<Statement> statements = capture([&] {
                    start = Clock::now();
                    view.ShowRealTimeData(direction, width);
                    ms = msSince(start);
                });
                const double b = bare(statements);
                if (p == 0) { // the first round warms the caches
                    // Plans are printed once, from the first Next step of round 0; the first-page
                    // and Pre statements are timed but never explained.
                    if (!planned && direction == RealTimeView::Direction::Next) {
                        printPlans(QStringLiteral("real-time page"), statements);
                        planned = true;
                    }
                    continue;
                }
                timed->op.push_back(ms);
                timed->bare.push_back(b);
            }
        }
        // A std::map visits its keys sorted, so the results come out as rt.first, rt.newer,
        // rt.older.
        for (const auto &[name, t] : std::map<QString, Timed *>{{QStringLiteral("rt.first"), &firstPage},
                                                                {QStringLiteral("rt.older"), &older},
                                                                {QStringLiteral("rt.newer"), &newer}}) {
            result(name + QStringLiteral(".op"), median(t->op));
            result(name + QStringLiteral(".bare"), median(t->bare));
            result(name + QStringLiteral(".ratio"), t->ratio());
        }
    }

    // The five reports of a day, a month and a year of the span.
    {
        Grid grid;
        HourlyConcentrationReport hourly(grid);
        HourlyFlowReport flow(grid);
        DailyDischargeReport discharge(grid);
        DailyConcentrationReport concentration(grid);
        MonthlyDischargeReport monthly(grid);
        // The five builders share one Grid, and each is pointed at the big station before any of
        // them is timed.
        for (ReportBuilder *b :
             std::initializer_list<ReportBuilder *>{&hourly, &flow, &discharge, &concentration, &monthly})
            b->setStation(station);
        const std::vector<std::pair<QString, std::function<int()>>> reports{
            {QStringLiteral("report.hourlyConcentration"),
             [&] { return hourly.ShowHourlyConcentrationReport(reportDay, width); }},
            {QStringLiteral("report.hourlyFlow"), [&] { return flow.ShowHourlyFlowReport(reportDay, width); }},
            {QStringLiteral("report.dailyDischarge"),
             [&] { return discharge.ShowDailyDischargeReport(reportDay, width); }},
            {QStringLiteral("report.dailyConcentration"),
             [&] { return concentration.ShowDailyConcentrationReport(reportDay, width); }},
            {QStringLiteral("report.monthlyDischarge"),
             [&] { return monthly.ShowMonthlyDischargeReport(reportDay, width); }},
        };
        // Each report gets its own timeOperation, in the list's order, with its key serving as
        // both result prefix and plan name.
        for (const auto &[name, run] : reports)
            timeOperation(name, name, pairs, run);
    }

    // The alarm list of the whole span.
    {
        Grid grid;
        AlarmList alarms(grid);
        alarms.setStation(station);
        // Unlike the reports, which show reportDay alone, the alarm list covers the whole span
        // from first to last.
        timeOperation(QStringLiteral("alarms"), QStringLiteral("alarm list"), pairs,
                      [&] { return alarms.ShowAlarmList(first, last); });
    }

    // The history view of the whole span of minute data, filled and shown.
    {
        QWidget window;
        window.resize(1200, 700);
        GridTableModel model;
        GridView view(&window);
        view.setGridModel(&model);
        view.resize(1200, 700);
        // The window is shown and pending events are processed once before the loop, so showing it
        // is not part of any measured fill or repaint.
        window.show();
        QCoreApplication::processEvents();
        // The history builder writes into the grid the model hands to builders, so what
        // LoadHistoryData fills is what the view paints.
        HistoryView history(model.gridForBuilders());
        history.setStation(station);
        Timed whole, mainQuery;
        std::vector<double> filled, shown;
        int64_t rows = 0;
        std::vector<Statement> statements;
        // Runs historyPairs + 1 rounds; round 0 prints plans and is dropped.
        for (int p = 0; p < historyPairs + 1; ++p) {
            // Every other pair runs the bare query first, so neither side always finds the
            // caches warmed by the other.
            const bool bareFirst = p % 2 == 1;
            double bMain = 0, bAll = 0;
            const auto runBare = [&] {
                // The data statement alone is the last one the view runs.
                bMain = bare({statements.back()}, &rows);
                bAll = bare(statements);
            };
            // Round 0 never runs the bare replay first, so by the time a bare-first round comes,
            // statements holds the previous round's capture, and that is what gets replayed.
            if (bareFirst)
                runBare();
            double fillMs = 0, showMs = 0;
            statements = capture([&] {
                const auto start = Clock::now();
                // fillMs ends when model.fill returns; showMs is the synchronous repaint that
                // follows, taken as the total minus the fill.
                model.fill(
                    [&](Grid &) { return history.LoadHistoryData(first, last, HistoryView::Kind::Minute, width); });
                fillMs = msSince(start);
                view.viewport()->repaint();
                showMs = msSince(start) - fillMs;
            });
            if (!bareFirst)
                runBare();
            if (p == 0) {
                printPlans(QStringLiteral("history view"), statements);
                continue;
            }
            // Both series get the same filled-plus-shown time. mainQuery sets it against the data
            // statement alone (history.ratio), and whole sets it against all statements
            // (history.ratioAll).
            whole.op.push_back(fillMs + showMs);
            mainQuery.op.push_back(fillMs + showMs);
            filled.push_back(fillMs);
            shown.push_back(showMs);
            mainQuery.bare.push_back(bMain);
            whole.bare.push_back(bAll);
        }
        result(QStringLiteral("history.rows"), double(rows));
        result(QStringLiteral("history.op"), median(whole.op));
        result(QStringLiteral("history.filled"), median(filled));
        result(QStringLiteral("history.shown"), median(shown));
        result(QStringLiteral("history.bareMain"), median(mainQuery.bare));
        result(QStringLiteral("history.bareAll"), median(whole.bare));
        result(QStringLiteral("history.ratio"), mainQuery.ratio());
        result(QStringLiteral("history.ratioAll"), whole.ratio());
        // Grid bytes divided by 2^20 give MB: 209715200 bytes gives 200.
        result(QStringLiteral("history.gridMB"), double(model.grid().memoryBytes()) / (1 << 20));

        // Scrolling: jumps across the whole range, then steps of a few rows, each painted.
        QScrollBar *bar = view.verticalScrollBar();
        std::vector<double> steps;
        for (int k = 0; k <= 100; ++k) {
            const auto start = Clock::now();
            // Makes 101 jumps, from 0 % to 100 % of the range. The product is taken in 64 bits
            // because maximum * 100 exceeds int once the maximum passes 21,474,836; with a maximum
            // of 1,000,000, k = 50 gives 500,000.
            bar->setValue(int(int64_t(bar->maximum()) * k / 100));
            view.viewport()->repaint();
            steps.push_back(msSince(start));
        }
        // After the last jump the bar sits at its maximum, so these 100 steps move back up three
        // units at a time, each repainted. That makes 201 samples in all, so max_element below has
        // a value to return.
        for (int k = 0; k < 100; ++k) {
            const auto start = Clock::now();
            bar->setValue(bar->value() - 3);
            view.viewport()->repaint();
            steps.push_back(msSince(start));
        }
        result(QStringLiteral("scroll.median"), median(steps));
        result(QStringLiteral("scroll.max"), *std::max_element(steps.begin(), steps.end()));
        // VmHWM is the process's peak since it started, so it covers the real-time view, the
        // reports and the alarm list as well as the history view.
        result(QStringLiteral("history.peakMB"), statusKb("VmHWM") / 1024.0);
    }
    return 0;
}

// One chart operation timed against its bare statements, in pairs; every other pair runs the
// bare statements first.
struct ChartTimed {
    Timed timed;
    std::vector<double> drawn; // of the operation: series handed to the chart and painted
    int64_t rows = 0;
};

// Redraws of a canvas after zooms, pans and wheel steps, each painted; milliseconds.
std::vector<double> redraws(ChartCanvas &canvas)
{
    // Each step applies one change, repaints synchronously and records the time: 1 zoom, 10 pans,
    // 12 wheel steps, 1 show-all, 10 rubber bands, 10 pans and a final show-all, 45 samples in
    // all.
    std::vector<double> steps;
    const auto step = [&](const std::function<void()> &change) {
        const auto start = Clock::now();
        change();
        canvas.viewport()->repaint();
        steps.push_back(msSince(start));
    };
    // day is one day in milliseconds; the first step zooms to that width, starting at the middle
    // of the data.
    const double from = canvas.dataFrom(), to = canvas.dataTo(), day = 86400000.0;
    const double mid = from + (to - from) / 2;
    step([&] { canvas.zoomTo(mid, mid + day); }); // into a day
    for (int k = 0; k < 10; ++k)
        step([&] { canvas.panBy(0.25); });
    for (int k = 0; k < 12; ++k) // wheel steps out to a few months
        step([&] { canvas.zoomBy(1.25, (canvas.viewFrom() + canvas.viewTo()) / 2); });
    step([&] { canvas.showAll(); });
    for (int k = 0; k < 10; ++k) { // rubber bands ever closer
        // w is the view's width before this step; the new view keeps its middle 40 %, so ten steps
        // narrow it to 0.4^10, about 0.0001 of the width that showAll left.
        const double w = canvas.viewTo() - canvas.viewFrom();
        step([&] { canvas.zoomTo(canvas.viewFrom() + w * 0.3, canvas.viewTo() - w * 0.3); });
    }
    for (int k = 0; k < 10; ++k)
        step([&] { canvas.panBy(-0.3); });
    step([&] { canvas.showAll(); });
    return steps;
}

// Reads its pair count from the fourth argument, the history pairs, rather than the third.
int childCharts(const QStringList &args)
{
    const QDate first = QDate::fromString(args.value(1), Qt::ISODate);
    const int days = args.value(2).toInt();
    const int pairs = std::max(1, args.value(4).toInt());
    const ViewStation station{QString::fromUtf8(ViewBenchData::BigStation), QString::fromLatin1(ViewBenchData::BigSid)};
    const QDate last = first.addDays(days - 1);

    QWidget window;
    window.resize(1200, 700);
    // The layout makes the canvas a child of the window, so the window owns it. The window is
    // shown and events are processed before anything is timed.
    auto *layout = new QVBoxLayout(&window);
    auto *canvas = new ChartCanvas;
    layout->addWidget(canvas);
    window.show();
    QCoreApplication::processEvents();

    // The variables by name, as the chart's tree shows them.
    QStringList names;
    QString codName;
    // names keeps the variables in the order qualityVariables returns them; codName is the one
    // whose id is "011", which both the data chart and the comparison need.
    for (const ChartStore::QualityVariable &v : ChartStore::qualityVariables(station.name)) {
        names << v.name;
        if (v.id == QLatin1String("011"))
            codName = v.name;
    }
    // Without that variable the child exits with 1; runChild then reports an error, and every
    // chart result reads -1 in runViewBench.
    if (codName.isEmpty()) {
        out(QStringLiteral("NOTE\tthe big station has no variable 011"));
        return 1;
    }
    // Each chart operation gets pairs + 1 rounds, and round 0 only prints plans. Odd rounds replay
    // the previous round's statements before running the operation; even rounds replay the current
    // ones after it.
    const auto run = [&](const QString &key, const std::function<int64_t()> &op) {
        Timed t;
        int64_t rows = 0;
        std::vector<double> drawn;
        std::vector<Statement> statements;
        for (int p = 0; p < pairs + 1; ++p) {
            const bool bareFirst = p % 2 == 1;
            double b = 0;
            if (bareFirst && !statements.empty())
                b = bare(statements, &rows);
            double ms = 0, drawMs = 0;
            statements = capture([&] {
                const auto start = Clock::now();
                op();
                ms = msSince(start);
            });
            (void)drawMs;
            // If the bare-first replay did not happen (no statements yet) or measured 0, the
            // current statements are replayed after the operation instead of keeping 0. rows ends
            // as the count of the last replay.
            if (!bareFirst || b == 0)
                b = bare(statements, &rows);
            if (p == 0) {
                printPlans(key, statements);
                continue;
            }
            t.op.push_back(ms);
            t.bare.push_back(b);
        }
        t.report(key);
        result(key + QStringLiteral(".rows"), double(rows));
    };
    // Runs the 45 redraw steps on whatever the last operation left on the canvas; drawnPoints is
    // read after the final showAll.
    const auto redrawResults = [&](const QString &key) {
        const std::vector<double> steps = redraws(*canvas);
        result(key + QStringLiteral(".redrawMedian"), median(steps));
        result(key + QStringLiteral(".redrawMax"), *std::max_element(steps.begin(), steps.end()));
        result(key + QStringLiteral(".redraws"), double(steps.size()));
        result(key + QStringLiteral(".drawnPoints"), double(canvas->drawnPoints()));
    };

    // The data chart: read, filled into series and table, handed to the chart and painted.
    Grid table;
    ChartData data(table);
    data.setStation(station);
    // The timed operation includes handing the series to the canvas and one synchronous repaint,
    // so a chart's time is reading plus filling plus painting. It returns the record count
    // ShowChartData reports.
    const auto chart = [&](const QStringList &ticked) {
        const int records =
            data.ShowChartData(ticked, first, last, ChartData::Source::Minute, ChartData::Value::Concentration);
        canvas->setData(data.takeSeries(), data.title());
        canvas->viewport()->repaint();
        return int64_t(records);
    };
    canvas->setKind(ChartCanvas::Kind::Line);
    run(QStringLiteral("chart.one"), [&] { return chart({codName}); });
    redrawResults(QStringLiteral("chart.one"));
    // Each type and the depth view over the whole span of the same series.
    {
        std::vector<double> switches;
        // Makes five switches, each timed with one repaint. The list ends at Line without depth,
        // the kind the three-variable chart then draws with, and only the slowest switch is
        // reported.
        for (const auto &[kind, depth] :
             std::vector<std::pair<ChartCanvas::Kind, bool>>{{ChartCanvas::Kind::Bar, false},
                                                             {ChartCanvas::Kind::Area, false},
                                                             {ChartCanvas::Kind::Area, true},
                                                             {ChartCanvas::Kind::Line, true},
                                                             {ChartCanvas::Kind::Line, false}}) {
            const auto start = Clock::now();
            canvas->setKind(kind);
            canvas->setDepth(depth);
            canvas->viewport()->repaint();
            switches.push_back(msSince(start));
        }
        result(QStringLiteral("chart.switchMax"), *std::max_element(switches.begin(), switches.end()));
    }
    // mid(0, 3) takes the first three names in tree order, or fewer if the station has fewer
    // variables.
    run(QStringLiteral("chart.three"), [&] { return chart(names.mid(0, 3)); });
    redrawResults(QStringLiteral("chart.three"));
    table.clear();

    // The station comparison: the big station and four others of the network; then the big
    // station ticked four times more, five years' worth of minute data on one chart.
    StationComparison compare;
    compare.setStation(station);
    // The comparison item is "011*" followed by the variable's display name.
    const QString item = QStringLiteral("011*") + codName;
    const auto stations = [&](const QStringList &ticked) {
        const int series = compare.CompareStations(item, first, last, ChartData::Source::Minute, ticked);
        canvas->setData(compare.takeSeries(), compare.title());
        canvas->viewport()->repaint();
        return int64_t(series);
    };
    canvas->setKind(ChartCanvas::Kind::FastLine);
    QStringList others;
    // The four other stations' names are a fixed prefix plus a four-digit, zero-padded number: s =
    // 1 gives "0001" after the prefix.
    for (int s = 1; s <= 4; ++s)
        others << QStringLiteral("站点%1").arg(s, 4, 10, QLatin1Char('0'));
    run(QStringLiteral("stations.network"), [&] { return stations(others); });
    redrawResults(QStringLiteral("stations.network"));
    // Four more copies of the big station's own name, each bringing a full span of its minute data
    // onto the chart.
    run(QStringLiteral("stations.fiveYears"), [&] { return stations(QStringList(4, station.name)); });
    redrawResults(QStringLiteral("stations.fiveYears"));
    result(QStringLiteral("charts.peakMB"), statusKb("VmHWM") / 1024.0);
    return 0;
}

// Loads the history grid without any window, then measures the export alone. It reports memory
// before writing, the peak of filling the grid, and, after resetting the high-water mark, the peak
// of writing, along with the time, whether the export succeeded and the file size.
int childExport(const QStringList &args)
{
    const QDate first = QDate::fromString(args.value(1), Qt::ISODate);
    const int days = args.value(2).toInt();
    const QString file = args.value(5);
    const ViewStation station{QString::fromUtf8(ViewBenchData::BigStation), QString::fromLatin1(ViewBenchData::BigSid)};
    Grid grid;
    HistoryView history(grid);
    history.setStation(station);
    // 18000 is the same width in twips that childOps gives every builder.
    const int records = history.LoadHistoryData(first, first.addDays(days - 1), HistoryView::Kind::Minute, 18000);
    result(QStringLiteral("export.records"), records);
    result(QStringLiteral("export.beforeMB"), statusKb("VmRSS") / 1024.0);
    result(QStringLiteral("export.fillPeakMB"), statusKb("VmHWM") / 1024.0);
    // The peak from here on is the writing's (Linux: 5 resets the high-water mark to now).
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
    }
    const auto start = Clock::now();
    const GridExport::Result r =
        GridExport::ExportPlainGrid(station.name + QStringLiteral("水质自动监测站日报表"), grid, file);
    result(QStringLiteral("export.ms"), msSince(start));
    result(QStringLiteral("export.ok"), r.ok ? 1 : 0);
    if (!r.ok)
        out(QStringLiteral("NOTE\texport: ") + r.message);
    // The size is read before the file is removed; if no file exists, QFileInfo gives 0.
    result(QStringLiteral("export.fileMB"), double(QFileInfo(file).size()) / (1 << 20));
    result(QStringLiteral("export.peakMB"), statusKb("VmHWM") / 1024.0);
    QFile::remove(file);
    return 0;
}

// results maps each RESULT key to its number, and plans keeps the PLAN, PLANLINE and PLANCOST
// lines whole. error stays empty unless the process failed to start, ended abnormally, or exited
// with a nonzero code.
struct ChildOutput {
    std::map<QString, double> results;
    QStringList plans;
    QString error;
};

// Starts this same executable with "--view-child", the mode, and the values that viewBenchChild
// and the child functions read by position; file is empty except for the export.
ChildOutput runChild(const QString &mode, const ViewBenchCatalog &catalog, const ViewBenchOptions &o,
                     const QString &file, const std::function<void(const QString &)> &say)
{
    ChildOutput output;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the ops and charts children create and paint widgets without a
    // display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    // Forwarding the child's stderr to the parent's stderr leaves stdout holding only the tagged
    // lines parsed below.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--view-child"), mode, catalog.config, o.sizes.firstDay.toString(Qt::ISODate),
             QString::number(o.sizes.days), QString::number(o.pairs), QString::number(o.historyPairs), file});
    if (!p.waitForStarted()) {
        output.error = p.errorString();
        return output;
    }
    QByteArray pending;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        // Waits at most a second, so the loop rechecks the process state even when no output
        // arrives.
        p.waitForReadyRead(1000);
        pending += p.readAllStandardOutput();
        int nl;
        // Only complete lines are parsed; a trailing fragment stays in pending until its newline
        // arrives.
        while ((nl = int(pending.indexOf('\n'))) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            const QStringList f = line.split(QLatin1Char('\t'));
            // A repeated RESULT key replaces the earlier value. Any first field beginning with
            // PLAN (PLAN, PLANLINE or PLANCOST) is kept for runViewBench; everything else, such as
            // NOTE lines, goes straight to say, indented.
            if (f.value(0) == QLatin1String("RESULT"))
                output.results[f.value(1)] = f.value(2).toDouble();
            else if (f.value(0).startsWith(QLatin1String("PLAN")))
                output.plans << line;
            else
                say(QStringLiteral("  ") + line);
        }
        if (p.state() == QProcess::NotRunning && p.bytesAvailable() == 0)
            break;
    }
    // Waits without a timeout, so exitStatus and exitCode are final before they are checked.
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        output.error = QStringLiteral("the measuring process ended with %1").arg(p.exitCode());
    return output;
}

// Shows two decimals below 10 ms and none from 10 up: 3.14159 gives "3.14 ms", 123.4 gives "123
// ms", and a missing result's -1 gives "-1.00 ms".
QString ms(double v)
{
    return QStringLiteral("%1 ms").arg(v, 0, 'f', v < 10 ? 2 : 0);
}

} // namespace

// argv[1] is "--view-child" and argv[2] the mode. Only ops and charts build widgets, so only they
// get a QApplication; any mode other than ops or charts runs the export.
int viewBenchChild(int argc, char **argv)
{
    // The export needs no windows: its memory is the grid's and the writer's.
    const bool windows = argc > 2 && (qstrcmp(argv[2], "ops") == 0 || qstrcmp(argv[2], "charts") == 0);
    // Set before the application object is built, so the offscreen platform is used even when the
    // child is started without runChild's environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app(windows ? new QApplication(argc, argv) : new QCoreApplication(argc, argv));
    const QStringList args = QCoreApplication::arguments().mid(2); // after "--view-child"
    Quiet quiet;
    UserMessages::install(&quiet);
    // The catalog's config path is set before the database is opened.
    DbConfig::setPath(args.value(1));
    if (!DBIO::OpenDatabase()) {
        out(QStringLiteral("NOTE\tcannot open the catalog"));
        return 1;
    }
    const QString mode = args.value(0);
    const QStringList rest = args.mid(1);
    const int rc = mode == QLatin1String("ops")      ? childOps(rest)
                   : mode == QLatin1String("charts") ? childCharts(rest)
                                                     : childExport(rest);
    DBIO::CloseDatabase();
    // quiet lives on this function's stack, so it is uninstalled before it is destroyed.
    UserMessages::install(nullptr);
    return rc;
}

// For each chosen backend, prepares or reuses its catalog, runs the ops, charts and export
// children in turn, and turns their results into rows tagged "v sqlite" or "v pg".
std::vector<ViewBenchRow> runViewBench(const ViewBenchOptions &o, const std::function<void(const QString &)> &say)
{
    std::vector<ViewBenchRow> rows;
    std::vector<std::pair<Backend, QString>> backends;
    if (o.sqlite)
        backends.push_back({Backend::SQLite, QStringLiteral("SQLite")});
    // PostgreSQL needs a port; without one it is skipped with a message rather than failing.
    if (o.postgresql && o.pgPort > 0)
        backends.push_back({Backend::PostgreSQL, QStringLiteral("PostgreSQL")});
    if (o.postgresql && o.pgPort <= 0)
        say(QStringLiteral("[v] no PostgreSQL server given (--pg-port): PostgreSQL is skipped"));
    for (const auto &[backend, name] : backends) {
        const QString part =
            QStringLiteral("v ") + (backend == Backend::SQLite ? QStringLiteral("sqlite") : QStringLiteral("pg"));
        // A row without a pass value records that it has none and stores true, so it never counts
        // as failed.
        const auto add = [&rows, &part](const QString &measure, const QString &value, const QString &target = {},
                                        std::optional<bool> pass = {}) {
            rows.push_back({part, measure, value, target, pass.has_value(), pass.value_or(true)});
        };
        ViewBenchCatalog catalog;
        catalog.backend = backend;
        catalog.folder = QDir(o.work).filePath(backend == Backend::SQLite ? QStringLiteral("views-sqlite")
                                                                          : QStringLiteral("views-pg"));
        catalog.config = QDir(catalog.folder).filePath(QStringLiteral("dbconfig.sys"));
        catalog.pgPort = o.pgPort;
        catalog.pgDatabase = QStringLiteral("tarvel_viewbench");
        say(QStringLiteral("[v] %1: %2").arg(name, o.sizes.describe()));
        const auto fillStart = Clock::now();
        bool reused = false;
        QString error;
        // If preparing fails, one failed "catalog" row is added and that backend's measurements
        // are skipped.
        if (!ViewBenchData::prepare(catalog, o.sizes, &reused, &error, [&say](const QString &t) { say(t); })) {
            say(QStringLiteral("  ERROR: ") + error);
            add(QStringLiteral("catalog"), QStringLiteral("failed"), {}, false);
            continue;
        }
        say(reused ? QStringLiteral("  the catalog of an earlier run is used")
                   : QStringLiteral("  filled in %1 s").arg(msSince(fillStart) / 1000, 0, 'f', 0));

        const ChildOutput ops = runChild(QStringLiteral("ops"), catalog, o, {}, say);
        if (!ops.error.isEmpty())
            say(QStringLiteral("  ERROR: ") + ops.error);
        say(QStringLiteral("  plans (%1):").arg(name));
        int statements = 0, indexed = 0, cheaperScans = 0;
        // PLANCOST lines print the two costs, PLAN lines are counted and printed with their
        // verdict, and the remaining PLANLINE lines print their plan text beneath them.
        for (const QString &line : ops.plans) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.value(0) == QLatin1String("PLANCOST")) {
                say(QStringLiteral("        the planner's cost: %1 read whole, %2 through the index (shown below)")
                        .arg(f.value(1), f.value(2)));
            } else if (f.value(0) == QLatin1String("PLAN")) {
                ++statements;
                // Each comparison adds 0 or 1 to its count.
                indexed += f.value(2) == QLatin1String("index");
                cheaperScans += f.value(2) == QLatin1String("SCAN-CHEAPER");
                // Long column lists shortened: the plan is the point.
                QString sql = f.value(3);
                // SQL longer than 320 characters keeps only its first and last 150: a
                // 1,000-character statement prints as 150 + 3 + 150 = 303 characters.
                if (sql.size() > 320)
                    sql = sql.left(150) + QStringLiteral(" … ") + sql.right(150);
                say(QStringLiteral("    [%1, %2] %3")
                        .arg(f.value(1),
                             f.value(2) == QLatin1String("index") ? QStringLiteral("by index")
                             : f.value(2) == QLatin1String("SCAN-CHEAPER")
                                 ? QStringLiteral("WHOLE TABLE, the cheaper plan")
                                 : QStringLiteral("WHOLE TABLE"),
                             sql));
            } else {
                say(QStringLiteral("        ") + f.value(1));
            }
        }
        // A whole-table read counts only where the planner costs it below the same statement's
        // index plan (a station whose rows lie on most pages: reading them through the index
        // would touch every page too, one at a time); each such statement is named above.
        add(QStringLiteral("statements reading a station's rows by index"),
            cheaperScans ? QStringLiteral("%1 of %2, %3 whole (cheaper)").arg(indexed).arg(statements).arg(cheaperScans)
                         : QStringLiteral("%1 of %2").arg(indexed).arg(statements),
            QStringLiteral("all"), statements > 0 && indexed + cheaperScans == statements);
        const auto &r = ops.results;
        // A missing key gives -1, so a child that failed before writing a result fails every check
        // that requires a positive value.
        const auto v = [&r](const QString &k) { return r.count(k) ? r.at(k) : -1.0; };
        // A row passes when its ratio is above 0 and at most 2: pairs whose median ratio is 2.5
        // fail, and so does a missing ratio.
        const auto ratioRow = [&](const QString &measure, const QString &key) {
            // Medians of the times; the ratio is the median of the pairs' ratios.
            const double op = v(key + QStringLiteral(".op")), b = v(key + QStringLiteral(".bare"));
            const double ratio = v(key + QStringLiteral(".ratio"));
            add(measure, QStringLiteral("%1 / %2, %3").arg(ms(op), ms(b)).arg(ratio, 0, 'f', 2),
                QStringLiteral("<= 2.00"), ratio > 0 && ratio <= 2.0);
        };
        ratioRow(QStringLiteral("real-time first page / bare"), QStringLiteral("rt.first"));
        ratioRow(QStringLiteral("real-time older page / bare"), QStringLiteral("rt.older"));
        ratioRow(QStringLiteral("real-time newer page / bare"), QStringLiteral("rt.newer"));
        // Each report's label carries the record count of its last run; a missing count shows as
        // -1.
        for (const auto &[key, label] : std::vector<std::pair<QString, QString>>{
                 {QStringLiteral("report.hourlyConcentration"), QStringLiteral("浓度小时报表")},
                 {QStringLiteral("report.hourlyFlow"), QStringLiteral("流量小时报表")},
                 {QStringLiteral("report.dailyDischarge"), QStringLiteral("排放量日报表")},
                 {QStringLiteral("report.dailyConcentration"), QStringLiteral("排污浓度日报表")},
                 {QStringLiteral("report.monthlyDischarge"), QStringLiteral("排污量月报表")}})
            ratioRow(QStringLiteral("report %1 (%2 rows) / bare").arg(label).arg(v(key + QStringLiteral(".records"))),
                     key);
        ratioRow(QStringLiteral("alarm list of the span (%1 alarms) / bare").arg(v(QStringLiteral("alarms.records"))),
                 QStringLiteral("alarms"));
        // The history row sets the filled-and-shown time against the data statement alone and
        // passes by the same rule, 0 < ratio ≤ 2.
        const double hist = v(QStringLiteral("history.op")), bareMain = v(QStringLiteral("history.bareMain"));
        const double histRatio = v(QStringLiteral("history.ratio"));
        add(QStringLiteral("history view, %1 minute rows: filled+shown / bare query")
                .arg(v(QStringLiteral("history.rows"))),
            QStringLiteral("%1 / %2, %3").arg(ms(hist), ms(bareMain)).arg(histRatio, 0, 'f', 2),
            QStringLiteral("<= 2.00"), histRatio > 0 && histRatio <= 2.0);
        add(QStringLiteral("  of which filled / shown"),
            QStringLiteral("%1 / %2").arg(ms(v(QStringLiteral("history.filled"))),
                                          ms(v(QStringLiteral("history.shown")))));
        add(QStringLiteral("  all its statements bare"), QStringLiteral("%1, %2")
                                                             .arg(ms(v(QStringLiteral("history.bareAll"))))
                                                             .arg(v(QStringLiteral("history.ratioAll")), 0, 'f', 2));
        add(QStringLiteral("  grid"), QStringLiteral("%1 MB").arg(v(QStringLiteral("history.gridMB")), 0, 'f', 0));
        // The limit applies to the ops child's whole peak, which must also be positive.
        add(QStringLiteral("history view peak memory (process)"),
            QStringLiteral("%1 MB").arg(v(QStringLiteral("history.peakMB")), 0, 'f', 0), QStringLiteral("< 500 MB"),
            v(QStringLiteral("history.peakMB")) > 0 && v(QStringLiteral("history.peakMB")) < 500);
        // Scrolling passes only when the slowest of the 201 steps is under 100 ms; the >= 0 check
        // fails a missing value.
        add(QStringLiteral("history view scrolling, median / slowest step"),
            QStringLiteral("%1 / %2").arg(ms(v(QStringLiteral("scroll.median"))), ms(v(QStringLiteral("scroll.max")))),
            QStringLiteral("< 100 ms"), v(QStringLiteral("scroll.max")) >= 0 && v(QStringLiteral("scroll.max")) < 100);

        // The charts: a year of minute data drawn, then redrawn after zooms and pans.
        const ChildOutput ch = runChild(QStringLiteral("charts"), catalog, o, {}, say);
        if (!ch.error.isEmpty())
            say(QStringLiteral("  ERROR: ") + ch.error);
        for (const QString &line : ch.plans) {
            const QStringList f = line.split(QLatin1Char('\t'));
            // For the charts, only statements not read by index are printed, all as WHOLE TABLE
            // whether or not the planner found the scan cheaper; they do not enter the index count
            // above.
            if (f.value(0) == QLatin1String("PLAN") && f.value(2) != QLatin1String("index"))
                say(QStringLiteral("    [%1, WHOLE TABLE] %2").arg(f.value(1), f.value(3)));
        }
        const auto c = [&ch](const QString &k) { return ch.results.count(k) ? ch.results.at(k) : -1.0; };
        for (const auto &[key, label] : std::vector<std::pair<QString, QString>>{
                 {QStringLiteral("chart.one"), QStringLiteral("data chart, one variable")},
                 {QStringLiteral("chart.three"), QStringLiteral("data chart, three variables")},
                 {QStringLiteral("stations.network"), QStringLiteral("station comparison, big station + 4 others")},
                 {QStringLiteral("stations.fiveYears"),
                  QStringLiteral("station comparison, big station ticked 5 times")}}) {
            // Each chart operation gets a ratio row and a redraw row; the redraw row passes when
            // the slowest of its 45 steps is under 50 ms.
            const double ratio = c(key + QStringLiteral(".ratio"));
            add(QStringLiteral("%1 (%2 rows): drawn / bare").arg(label).arg(c(key + QStringLiteral(".rows"))),
                QStringLiteral("%1 / %2, %3")
                    .arg(ms(c(key + QStringLiteral(".op"))), ms(c(key + QStringLiteral(".bare"))))
                    .arg(ratio, 0, 'f', 2),
                QStringLiteral("<= 2.00"), ratio > 0 && ratio <= 2.0);
            const double worst = c(key + QStringLiteral(".redrawMax"));
            add(QStringLiteral("  redraw after zoom/pan (%1 steps), median / slowest")
                    .arg(c(key + QStringLiteral(".redraws"))),
                QStringLiteral("%1 / %2").arg(ms(c(key + QStringLiteral(".redrawMedian"))), ms(worst)),
                QStringLiteral("< 50 ms"), worst >= 0 && worst < 50);
        }
        add(QStringLiteral("  data chart: type or depth switch over the whole span, slowest"),
            ms(c(QStringLiteral("chart.switchMax"))), QStringLiteral("< 50 ms"),
            c(QStringLiteral("chart.switchMax")) >= 0 && c(QStringLiteral("chart.switchMax")) < 50);
        // The charts' peak memory is reported with no target and no pass value.
        add(QStringLiteral("charts peak memory (process)"),
            QStringLiteral("%1 MB").arg(c(QStringLiteral("charts.peakMB")), 0, 'f', 0));

        // The export child writes this file and removes it after measuring its size.
        const QString file = QDir(o.work).filePath(QStringLiteral("history-export.xlsx"));
        const ChildOutput ex = runChild(QStringLiteral("export"), catalog, o, file, say);
        if (!ex.error.isEmpty())
            say(QStringLiteral("  ERROR: ") + ex.error);
        const auto e = [&ex](const QString &k) { return ex.results.count(k) ? ex.results.at(k) : -1.0; };
        // Passes on export.ok alone, with no target shown; a missing result reads -1 and fails.
        add(QStringLiteral("export of the history view, %1 rows").arg(e(QStringLiteral("export.records"))),
            QStringLiteral("%1 s, %2 MB file")
                .arg(e(QStringLiteral("export.ms")) / 1000, 0, 'f', 1)
                .arg(e(QStringLiteral("export.fileMB")), 0, 'f', 0),
            {}, e(QStringLiteral("export.ok")) == 1);
        // Requires the writing peak, measured after the high-water reset, to be positive and under
        // 200 MB.
        add(QStringLiteral("export: peak memory of the process while writing"),
            QStringLiteral("%1 MB").arg(e(QStringLiteral("export.peakMB")), 0, 'f', 0), QStringLiteral("< 200 MB"),
            e(QStringLiteral("export.peakMB")) > 0 && e(QStringLiteral("export.peakMB")) < 200);
        add(QStringLiteral("  before writing: memory / peak of filling its grid"),
            QStringLiteral("%1 / %2 MB")
                .arg(e(QStringLiteral("export.beforeMB")), 0, 'f', 0)
                .arg(e(QStringLiteral("export.fillPeakMB")), 0, 'f', 0));
    }
    return rows;
}
