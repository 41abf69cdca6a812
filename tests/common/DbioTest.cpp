/*
 * Runs the DBIO helpers against each backend that TestDatabase::backends() lists. The readers must
 * give empty results for no row, NULL and errors, while ReadRecords throws DbError only on a
 * failed read. Values are bound rather than spliced, GetSiteField accepts only site columns,
 * properties keep one row per name, batches are all or nothing, times come back unshifted, and the
 * column positions that select-star readers depend on stay fixed. Each parameterized test starts
 * from a cleared StatusLog and a fresh TestDatabase. The DbioConfig tests point DbConfig at
 * temporary files and record messages through an installed UserMessages, then reset both.
 */
#include "DBIO.h"
#include "DbConfig.h"
#include "StatusLog.h"
#include "TestDatabase.h"
#include "TimeRange.h"
#include "UserMessages.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

namespace
{

class DbioTest : public ::testing::TestWithParam<Backend>
{
protected:
    // The log is cleared first, so the batch test finds only its own error line. A new database is
    // then built for the backend parameter.
    void SetUp() override
    {
        StatusLog::instance().clear();
        db = std::make_unique<TestDatabase>(GetParam());
    }
    // Releases this backend's test database before the next case creates one.
    void TearDown() override { db.reset(); }

    // The where 1=0 clause returns no rows, but the record still lists every column in table
    // order. The names are lowercased so the comparisons don't depend on the case the backend
    // reports.
    QStringList columnsOf(const QString &table)
    {
        QSqlQuery q(DBIO::shared());
        q.exec(QStringLiteral("select * from %1 where 1=0").arg(table));
        QStringList names;
        for (int i = 0; i < q.record().count(); ++i)
            names << q.record().fieldName(i).toLower();
        return names;
    }
    int count(const QString &table) { return DBIO::GetValue(QStringLiteral("select count(*) from ") + table).toInt(); }

    std::unique_ptr<TestDatabase> db;
};

TEST_P(DbioTest, ReadersGiveEmptyResultsForNothingNullAndErrors)
{
    db->addSite(QStringLiteral("站一"), QStringLiteral("12345678901234"));
    // A query that finds no row gives a QVariant holding an empty QString, not a null QVariant.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select sid from site where siteName=?"), {QStringLiteral("none")}),
              QVariant(QString()));
    // A NULL column reads as an empty string, and so does a failed statement on the next line, so
    // GetValue cannot tell the two apart.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select city from site")).toString(), QString());
    EXPECT_TRUE(DBIO::GetValue(QStringLiteral("select nonsense from nowhere")).toString().isEmpty());
    EXPECT_TRUE(DBIO::GetRecords(QStringLiteral("select * from site where sid='x'")).isEmpty());
    EXPECT_TRUE(DBIO::GetRecords(QStringLiteral("select broken from")).isEmpty());

    // Each row is positional, in select-list order, so [1] is sid.
    const Records rows = DBIO::GetRecords(QStringLiteral("select siteName, sid, password from site"));
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows[0].size(), 3);
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("12345678901234"));
}

// ReadRecords tells a failed read from nothing found: the station look-up of the receive path
// must not take a database that cannot be read for a station that is not registered.
TEST_P(DbioTest, ReadRecordsThrowsOnlyWhenTheReadFails)
{
    db->addSite(QStringLiteral("站一"), QStringLiteral("12345678901234"));
    // In the last case, -9223372036854775807 - 1 is the smallest 64-bit integer and its abs does
    // not fit. The failure therefore comes while the second row is computed, and a reader that
    // stopped checking after the first row would report 1.
    const struct Case {
        const char *name;
        QString sql;
        QVariantList params;
        int rows; // -1: throws
    } cases[] = {
        {"a row", QStringLiteral("select siteName from site where sid=?"), {QStringLiteral("12345678901234")}, 1},
        {"no row", QStringLiteral("select siteName from site where sid=?"), {QStringLiteral("x")}, 0},
        {"no row, no values", QStringLiteral("select siteName from site where 1=0"), {}, 0},
        {"a table that is not there",
         QStringLiteral("select siteName from site_gone where sid=?"),
         {QStringLiteral("x")},
         -1},
        {"a statement that is no statement", QStringLiteral("select broken from"), {}, -1},
        // The first row reads, the second fails while it is computed.
        {"an error after the first row",
         QStringLiteral("select abs(v) from (select 1 as v union all select -9223372036854775807 - 1) t"),
         {},
         -1},
    };
    for (const Case &c : cases) {
        // The count starts at -1, so a case that throws keeps -1, which matches the expected
        // value; a successful call overwrites it.
        int rows = -1;
        try {
            rows = int(DBIO::ReadRecords(c.sql, c.params).size());
        } catch (const DbError &e) {
            EXPECT_FALSE(e.text().isEmpty()) << c.name;
        }
        EXPECT_EQ(rows, c.rows) << c.name;
    }

    // A second named connection is closed before use. ReadRecords on it must throw, not return an
    // empty list.
    QSqlDatabase closed = DBIO::openConnection(QStringLiteral("dbio_closed"));
    closed.close();
    EXPECT_THROW(DBIO::ReadRecords(QStringLiteral("select 1"), {}, closed), DbError);
    // The local handle is dropped before closeConnection is asked to remove the connection.
    closed = QSqlDatabase();
    DBIO::closeConnection(QStringLiteral("dbio_closed"));
}

TEST_P(DbioTest, ValuesWithQuotesAreStoredAsTheyAre)
{
    // Quotes, a semicolon and a comment marker: reading the sid back by this exact name shows it
    // went in and out as a bound value.
    const QString name = QStringLiteral("O'Brien's \"site\"; drop table site; --");
    db->addSite(name, QStringLiteral("12345678901234"));
    EXPECT_EQ(DBIO::GetSiteField(name, QStringLiteral("sid")).toString(), QStringLiteral("12345678901234"));
    DBIO::SetSiteProperty(name, QStringLiteral("smsnumber"), QStringLiteral("1'3"));
    // The property is written lower case and read upper case, and the read still finds it.
    EXPECT_EQ(DBIO::GetSiteProperty(name, QStringLiteral("SMSNUMBER")), QStringLiteral("1'3"));
}

TEST_P(DbioTest, GetSiteFieldAcceptsOnlySiteColumns)
{
    db->addSite(QStringLiteral("a"), QStringLiteral("12345678901234"));
    EXPECT_EQ(DBIO::GetSiteField(QStringLiteral("a"), QStringLiteral("SID")).toString(),
              QStringLiteral("12345678901234"));
    // Text that is not a site column reads empty, and the site still has one row, so the text was
    // not executed.
    EXPECT_TRUE(DBIO::GetSiteField(QStringLiteral("a"), QStringLiteral("sid from site; delete from site --"))
                    .toString()
                    .isEmpty());
    EXPECT_EQ(count(QStringLiteral("site")), 1);
}

TEST_P(DbioTest, PropertiesKeepOneRowAndCompareNamesWithoutCase)
{
    DBIO::SetCenterProperty(QStringLiteral("BackupWay"), QStringLiteral("1"));
    // The second write differs only in case and replaces the first value; the count below proves
    // no second row was added.
    DBIO::SetCenterProperty(QStringLiteral("backupway"), QStringLiteral("2"));
    EXPECT_EQ(DBIO::GetCenterProperty(QStringLiteral("BACKUPWAY")), QStringLiteral("2"));
    EXPECT_EQ(
        DBIO::GetValue(QStringLiteral("select count(*) from centerProperty where lower(propertyName)='backupway'"))
            .toInt(),
        1);
    EXPECT_EQ(DBIO::GetCenterProperty(QStringLiteral("missing")), QString());

    DBIO::SetSiteProperty(QStringLiteral("s"), QStringLiteral("resendtime"), QStringLiteral("5"));
    DBIO::SetSiteProperty(QStringLiteral("s"), QStringLiteral("resendtime"), QStringLiteral("6"));
    DBIO::SetSiteProperty(QStringLiteral("t"), QStringLiteral("resendtime"), QStringLiteral("7"));
    EXPECT_EQ(DBIO::GetSiteProperty(QStringLiteral("s"), QStringLiteral("resendtime")), QStringLiteral("6"));
    // Two rows: "s" was written twice but keeps one row, and "t" has its own.
    EXPECT_EQ(count(QStringLiteral("siteProperty")), 2);
}

TEST_P(DbioTest, ExecuteSqlReportsErrors)
{
    // Unlike the readers, ExecuteSQL throws on failure. On success it returns the number of
    // affected rows, here 1.
    EXPECT_THROW(DBIO::ExecuteSQL(QStringLiteral("insert into nowhere values (1)")), DbError);
    EXPECT_EQ(DBIO::ExecuteSQL(QStringLiteral("insert into centerlog (logtime, category, content, username) "
                                              "values (?,?,?,?)"),
                               {QDateTime::currentDateTime(), 2, QStringLiteral("x"), QStringLiteral("u")}),
              1);
}

TEST_P(DbioTest, BatchIsAllOrNothing)
{
    // An empty batch succeeds.
    EXPECT_TRUE(DBIO::ExecuteBatch({}));
    const QString insert = QStringLiteral("insert into centerProperty (propertyName, propertyValue) values (?,?)");
    const int before = count(QStringLiteral("centerProperty"));
    // The third statement fails. The table count stays at its earlier value, so the two inserts
    // before it do not remain either, and the failure text naming the table goes to StatusLog.
    const bool ok = DBIO::ExecuteBatch({{insert, {QStringLiteral("a"), QStringLiteral("1")}},
                                        {insert, {QStringLiteral("b"), QStringLiteral("2")}},
                                        {QStringLiteral("insert into nowhere values (1)"), {}},
                                        {insert, {QStringLiteral("c"), QStringLiteral("3")}},
                                        {insert, {QStringLiteral("d"), QStringLiteral("4")}}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(count(QStringLiteral("centerProperty")), before);
    EXPECT_TRUE(StatusLog::instance().text().contains(QStringLiteral("nowhere"), Qt::CaseInsensitive));

    // A batch run after a failed one still commits both rows.
    EXPECT_TRUE(DBIO::ExecuteBatch(
        {{insert, {QStringLiteral("a"), QStringLiteral("1")}}, {insert, {QStringLiteral("b"), QStringLiteral("2")}}}));
    EXPECT_EQ(count(QStringLiteral("centerProperty")), before + 2);
    // The connection is usable after a failed batch.
    EXPECT_EQ(DBIO::GetCenterProperty(QStringLiteral("b")), QStringLiteral("2"));
}

TEST_P(DbioTest, TimesComeBackAsStoredWhateverTheZone)
{
    // One second before midnight on the last day of March: any forward shift of even a second when
    // storing or reading would move the row into April. The second range query catches that.
    const QDateTime t(QDate(2024, 3, 31), QTime(23, 59, 59));
    DBIO::ExecuteSQL(QStringLiteral("insert into rtdatanew (sid, datatime) values (?,?)"),
                     {QStringLiteral("12345678901234"), t});
    EXPECT_EQ(DBIO::toDateTime(DBIO::GetValue(QStringLiteral("select datatime from rtdatanew"))), t);
    // The queries use from inclusive and to exclusive.
    const TimeRange month = TimeRanges::sameMonth(t.date());
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from rtdatanew where datatime>=? and datatime<?"),
                             {month.from, month.to})
                  .toInt(),
              1);
    const TimeRange april = TimeRanges::sameMonth(QDate(2024, 4, 1));
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from rtdatanew where datatime>=? and datatime<?"),
                             {april.from, april.to})
                  .toInt(),
              0);
    // The dialect's month label gives the year and the month without zero padding.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select ") + DBIO::dialect().monthLabel(QStringLiteral("datatime")) +
                             QStringLiteral(" from rtdatanew"))
                  .toString(),
              QStringLiteral("2024-3"));
    // The server's now() must be within 5 seconds of the local clock, so both read in the same
    // zone.
    const QDateTime serverNow = DBIO::toDateTime(DBIO::GetValue(QStringLiteral("select ") + DBIO::dialect().now()));
    EXPECT_LT(std::abs(serverNow.secsTo(QDateTime::currentDateTime())), 5);
}

TEST_P(DbioTest, SchemaKeepsThePositionsReadBySelectStar)
{
    const QStringList site = columnsOf(QStringLiteral("site"));
    // Code that reads select * by index depends on these positions: the first 21 site columns,
    // isconnected at 24, and the fixed variable columns.
    const QStringList first21 = {"sitename",        "city",     "province",    "sid",          "cid",
                                 "phone",           "duanmian", "liuyu",       "river",        "tuoguan",
                                 "location",        "func",     "description", "lastdatatime", "lastalarmtime",
                                 "lastfailuretime", "username", "password",    "computername", "mobilenumber",
                                 "connectmethod"};
    EXPECT_EQ(site.mid(0, 21), first21);
    EXPECT_EQ(site.value(24), QStringLiteral("isconnected"));

    const QStringList variable = columnsOf(QStringLiteral("variable"));
    EXPECT_EQ(variable.mid(0, 5), (QStringList{"id", "name", "type", "highlimit", "lowlimit"}));
    EXPECT_EQ(variable.value(10), QStringLiteral("unit"));
    EXPECT_EQ(variable.value(17), QStringLiteral("decimaldigit"));

    // Every installed variable has its column group at its data-table position.
    const QStringList rt = columnsOf(QStringLiteral("rtdatanew"));
    const QStringList hist = columnsOf(QStringLiteral("historydatanew"));
    const QStringList tmp = columnsOf(QStringLiteral("historydatanewtmp"));
    const Records vars = DBIO::GetRecords(QStringLiteral("select * from variable order by idx"));
    // 96 variables are installed. Column 18 holds each one's slot k, and column 0 its id.
    ASSERT_EQ(vars.size(), 96);
    for (const Row &v : vars) {
        const int k = v[18].toInt();
        const QString f = QStringLiteral("f") + v[0].toString().toLower();
        // Slot k owns real-time columns 2k and 2k+1, and history columns 4k-1 through 4k+2. For
        // example, k = 1 gives rtd at 2, flag at 3, cou at 3 and max at 6.
        EXPECT_EQ(rt.value(2 * k), f + QStringLiteral("_rtd"));
        EXPECT_EQ(rt.value(2 * k + 1), f + QStringLiteral("_flag"));
        EXPECT_EQ(hist.value(4 * k - 1), f + QStringLiteral("_cou"));
        EXPECT_EQ(hist.value(4 * k + 2), f + QStringLiteral("_max"));
    }
    // The temporary history table repeats every history column in order, then adds monthtime right
    // after them.
    EXPECT_EQ(tmp.mid(0, hist.size()), hist);
    EXPECT_EQ(tmp.value(hist.size()), QStringLiteral("monthtime"));
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select type from variable where id='B01'")).toInt(), 1);
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select type from variable where id='011'")).toInt(), 2);
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select name from variable where id='011'")).toString(),
              QStringLiteral("化学需氧量（CODcr）"));
}

TEST_P(DbioTest, DatabaseFillsGeneratedAndDefaultColumns)
{
    // id is left out, so the database assigns it, and the two ids must increase.
    const QString insert =
        QStringLiteral("insert into UserCommand(UserName,sid,cmdtime,cmdstr,flag) values(?,?,?,?,0)");
    DBIO::ExecuteSQL(insert, {QStringLiteral("u"), QStringLiteral("12345678901234"), QDateTime::currentDateTime(),
                              QStringLiteral("##0001x\r\n")});
    DBIO::ExecuteSQL(insert, {QStringLiteral("u"), QStringLiteral("12345678901234"), QDateTime::currentDateTime(),
                              QStringLiteral("##0002y\r\n")});
    const Records ids = DBIO::GetRecords(QStringLiteral("select id from UserCommand order by id"));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_LT(ids[0][0].toInt(), ids[1][0].toInt());

    DBIO::ExecuteSQL(QStringLiteral("insert into alarm (alarmtime,MN,param_name,param_ala) values (?,?,?,?)"),
                     {QDateTime::currentDateTime(), QStringLiteral("12345678901234"), QStringLiteral("011"), 123.4});
    // flag is not given, and the column default makes it 1.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select flag from alarm")).toInt(), 1);
}

TEST_P(DbioTest, FirstOpenCreatesTheAdministratorOnce)
{
    // After the first open there is exactly one user, at level 1. Its stored password differs from
    // the plain TestDatabase::AdminPassword.
    const Records admins = DBIO::GetRecords(QStringLiteral("select userName, userlevel, password from users"));
    ASSERT_EQ(admins.size(), 1);
    EXPECT_EQ(admins[0][0].toString(), QStringLiteral("管理员"));
    EXPECT_EQ(admins[0][1].toInt(), 1);
    EXPECT_NE(admins[0][2].toString(), QString::fromLatin1(TestDatabase::AdminPassword));
}

// Runs every DbioTest once per backend, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, DbioTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

// Collects every information text, and answers the administrator-password prompt with answer.
class RecordingMessages : public UserMessages
{
public:
    void information(const QString &text) override { shown << text; }
    QString askNewAdminPassword() override { return answer; }
    QStringList shown;
    QString answer;
};

// A new SQLite catalog whose first start declines, or gives a password the cipher cannot keep:
// nobody could sign in, so the open fails with a line saying so, nothing is stored, and the
// next start asks again.
TEST(DbioConfig, FirstStartWithoutAUsableAdministratorPasswordEndsAndAsksAgain)
{
    // Closes any database left open, so OpenDatabase reads the configuration written below.
    DBIO::CloseDatabase();
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("dbconfig.sys"));
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An SQLite catalog whose server entry is the temporary directory, so the first open creates a
    // new catalog there.
    f.write("[tarvel_center]\nbackend=sqlite\nserver=" + dir.path().toUtf8() + "\n");
    f.close();
    DbConfig::setPath(config);
    RecordingMessages messages;
    UserMessages::install(&messages);
    // Two answers must both fail: an empty one, which declines, and one with characters outside
    // code page 1252, which the cipher turns to "?". Each open fails, leaves nothing open and
    // shows exactly one message.
    for (const QString &answer : {QString(), QStringLiteral("密码12")}) {
        messages.answer = answer;
        messages.shown.clear();
        EXPECT_FALSE(DBIO::OpenDatabase());
        EXPECT_FALSE(DBIO::isOpen());
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_TRUE(messages.shown[0].contains(QStringLiteral("管理员账户尚未设置")))
            << messages.shown[0].toStdString();
    }
    // A password in plain Latin letters is accepted, and only then is the one user row stored.
    messages.answer = QStringLiteral("Secret#1");
    EXPECT_TRUE(DBIO::OpenDatabase());
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from users")).toInt(), 1);
    DBIO::CloseDatabase();
    // Resets the path and the message sink, because later tests must not use this file or the
    // local messages object.
    DbConfig::setPath(QString());
    UserMessages::install(nullptr);
}

// Writing a key keeps the rest of the file as it was: comments, order, other sections.
TEST(DbioConfig, WritingAKeyKeepsTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("dbconfig.sys"));
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray before = "; the centre's database\n[tarvel_center]\n; backend: sqlite or postgresql\n"
                              "backend=sqlite\n; pwd: enciphered\npwd=\nUserName=old\n\n[other]\nUserName=keep\n";
    f.write(before);
    f.close();
    DbConfig::setPath(config);
    // The existing UserName line is replaced in place. ServiceUser is new and goes at the end of
    // its section, before the blank line. Its value contains a comma, so it is written in quotes,
    // and read returns it without them.
    DbConfig::write(QStringLiteral("UserName"), QStringLiteral("管理员"));
    DbConfig::write(QStringLiteral("ServiceUser"), QStringLiteral("a,b"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString after = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_EQ(after, QStringLiteral("; the centre's database\n[tarvel_center]\n; backend: sqlite or postgresql\n"
                                    "backend=sqlite\n; pwd: enciphered\npwd=\nUserName=管理员\nServiceUser=\"a,b\"\n\n"
                                    "[other]\nUserName=keep\n"));
    EXPECT_EQ(DbConfig::read(QStringLiteral("UserName")), QStringLiteral("管理员"));
    EXPECT_EQ(DbConfig::read(QStringLiteral("ServiceUser")), QStringLiteral("a,b"));
    DbConfig::setPath(QString());
}

TEST(DbioConfig, MissingConfigurationFileIsReportedAndReadsEmpty)
{
    DBIO::CloseDatabase();
    RecordingMessages messages;
    UserMessages::install(&messages);
    DbConfig::setPath(QStringLiteral("/nonexistent/dbconfig.sys"));
    // With no configuration file, a reader returns empty and shows exactly this message.
    EXPECT_TRUE(DBIO::GetValue(QStringLiteral("select 1")).toString().isEmpty());
    EXPECT_EQ(messages.shown.value(0), QStringLiteral("没有发现数据库配置文件!"));
    DbConfig::setPath(QString());
    UserMessages::install(nullptr);
}

TEST(DbioConfig, UnreachableServerIsReportedWithItsError)
{
    DBIO::CloseDatabase();
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("dbconfig.sys")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Port 1 on loopback is expected to refuse, so the open fails.
    f.write("[tarvel_center]\nbackend=postgresql\nserver=127.0.0.1:1\nuid=nobody\npwd=\n");
    f.close();
    RecordingMessages messages;
    UserMessages::install(&messages);
    DbConfig::setPath(f.fileName());
    EXPECT_FALSE(DBIO::OpenDatabase());
    // Two messages: the fixed connection notice, then the driver error text, which must contain a
    // colon.
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_EQ(messages.shown[0], QStringLiteral("连接数据库不成功,请检查数据库配置是否正确!"));
    EXPECT_TRUE(messages.shown[1].contains(QLatin1Char(':')));
    DbConfig::setPath(QString());
    UserMessages::install(nullptr);
}

} // namespace
