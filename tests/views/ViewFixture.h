/*
 * Inserts known rows for the view and report tests through DBIO::ExecuteSQL with bound values, and
 * reads a Grid back as strings of cells joined by '|'. The data-table helpers build their column
 * lists from variable ids, so every id used must match a column of rtdatanew or historydatanew,
 * for example F011_Rtd. Recorder takes over the global status sink and the message-box handler
 * when it is built and releases both when it is destroyed, so it must live for the whole test. The
 * test fixtures create it after the database and reset it before the database.
 */
#pragma once
// A small database of known rows for the view and report tests: stations, their variables and
// rows of the data tables, written with plain statements; grids read back as texts.
#include "DBIO.h"
#include "Grid.h"
#include "StatusLog.h"
#include "TestDatabase.h"
#include "UserMessages.h"

#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ViewFixture
{

// Hour, minute and second default to zero, so at(2024, 3, 5) is midnight at the start of that day.
inline QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

inline void assign(const QString &siteName, const QStringList &ids)
{
    // One sitevariables row per id, in the order given. The views' display order does not follow
    // this order.
    for (const QString &id : ids)
        DBIO::ExecuteSQL(QStringLiteral("insert into sitevariables (sitename, variableId) values (?,?)"),
                         {siteName, id});
}

struct RtValue {
    QString id;
    QVariant value;
    QVariant flag;
};
// For id "011" it adds "F011_Rtd, F011_Flag" and two more marks, so one insert fills any number of
// variables. A default QVariant binds as NULL, which leaves the cell empty in the views.
inline void realTime(const QString &sid, const QDateTime &t, const QVector<RtValue> &values)
{
    QString columns = QStringLiteral("sid, datatime");
    QString marks = QStringLiteral("?,?");
    QVariantList params{sid, t};
    for (const RtValue &v : values) {
        columns += QStringLiteral(", F%1_Rtd, F%1_Flag").arg(v.id);
        marks += QStringLiteral(",?,?");
        params << v.value << v.flag;
    }
    DBIO::ExecuteSQL(QStringLiteral("insert into rtdatanew (%1) values (%2)").arg(columns, marks), params);
}

struct HisValue {
    QString id;
    QVariant cou, min, avg, max;
};
// Each id adds four columns (Cou, Min, Avg, Max). The type argument goes into datatype, which
// decides whether the view reads the row as minute, hour or day data.
inline void history(const QString &sid, const QDateTime &t, int type, const QVector<HisValue> &values)
{
    QString columns = QStringLiteral("sid, datatime, datatype");
    QString marks = QStringLiteral("?,?,?");
    QVariantList params{sid, t, type};
    for (const HisValue &v : values) {
        columns += QStringLiteral(", F%1_Cou, F%1_Min, F%1_Avg, F%1_Max").arg(v.id);
        marks += QStringLiteral(",?,?,?,?");
        params << v.cou << v.min << v.avg << v.max;
    }
    DBIO::ExecuteSQL(QStringLiteral("insert into historydatanew (%1) values (%2)").arg(columns, marks), params);
}

inline void runtime(const QString &sid, const QDateTime &t, const QString &device, const QVariant &rt)
{
    DBIO::ExecuteSQL(QStringLiteral("insert into runtime (datatime, mn, device_name, device_rt) values (?,?,?,?)"),
                     {t, sid, device, rt});
}

// phone and smsTime default to null, which is how an alarm with no message sent is written.
inline void alarm(const QString &sid, const QDateTime &t, const QString &param, const QVariant &value,
                  const QVariant &type, int flag, const QVariant &phone = {}, const QVariant &smsTime = {})
{
    DBIO::ExecuteSQL(QStringLiteral("insert into alarm (alarmtime, mn, param_name, param_ala, alarm_type, flag, "
                                    "phonenumber, smstime) values (?,?,?,?,?,?,?,?)"),
                     {t, sid, param, value, type, flag, phone, smsTime});
}

// Every row of the grid as "cell|cell|...".
inline QStringList rows(const Grid &grid)
{
    // A row whose cells are all empty still gives its separators: five empty columns give "||||",
    // and a single empty column gives an empty string.
    QStringList out;
    for (int r = 0; r < grid.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid.columnCount(); ++c)
            cells << grid.text(r, c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

inline std::vector<int> widths(const Grid &grid)
{
    // Widths in grid units, one per column, left to right.
    std::vector<int> w;
    for (int c = 0; c < grid.columnCount(); ++c)
        w.push_back(grid.columnWidth(c));
    return w;
}

// The status pane's messages (without their time stamps) and the message boxes while it lives.
class Recorder : public StatusSink, public UserMessages
{
public:
    Recorder()
    {
        StatusLog::instance().setSink(this);
        UserMessages::install(this);
    }
    ~Recorder() override
    {
        StatusLog::instance().setSink(nullptr);
        UserMessages::install(nullptr);
    }
    // Skips the first 23 characters: 2, then the 19 of the time stamp, then 2. Only the message
    // text is kept.
    void lineAppended(const QString &line, bool) override { status << line.mid(2 + 19 + 2); }
    void information(const QString &text) override { boxes << text; }
    // Returns an empty string, so any password prompt during a test gets no answer.
    QString askNewAdminPassword() override { return {}; }
    QStringList status;
    QStringList boxes;
};

} // namespace ViewFixture

// QString and QStringList in gtest messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
// One string per line, so gtest failures show the grids row by row.
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << "{\n";
    for (const QString &s : l)
        *os << "  \"" << s.toStdString() << "\"\n";
    *os << "}";
}
