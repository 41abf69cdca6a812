// Backup and restore on both backends: a round trip that gives back every table as it was, a
// restore refused for a file that is not a centre backup, the proposed file, the window's
// states, and the weekly backup with its folder and its failure.
#include "AskRecorder.h"
#include "AutoBackup.h"
#include "BackupJob.h"
#include "BackupSession.h"
#include "Clock.h"
#include "DBIO.h"
#include "LeaseStore.h"
#include "Session.h"
#include "TestDatabase.h"
#include "UserMessages.h"
#include "frmBackRest.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{
// Every test uses this fixed clock. Its date gives the "202456" in the proposed file names: the
// year, then the month and day without padding.
const QDateTime kNow(QDate(2024, 5, 6), QTime(0, 0, 1));

// Records the information texts shown to the user, and answers the request for a new administrator
// password with the test database's own.
struct MessageRecorder final : UserMessages {
    QStringList texts;
    void information(const QString &text) override { texts << text; }
    QString askNewAdminPassword() override { return QString::fromLatin1(TestDatabase::AdminPassword); }
};

// Each test runs once for every backend that TestDatabase::backends() gives.
class BackupTest : public ::testing::TestWithParam<Backend>
{
protected:
    // Each test gets a fresh database, the fixed clock and a session logged in at user level 1.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        Clock::setFixed(kNow);
        Session::current() = Session{};
        Session::current().CurrentUserName = QStringLiteral("管理员");
        Session::current().CurrentUserLevel = 1;
    }
    // The clock and session are reset before the database is dropped, so the next test starts from
    // the defaults.
    void TearDown() override
    {
        Clock::setFixed({});
        Session::current() = Session{};
        db.reset();
    }
    // Lists the user tables in name order from each backend's catalog; SQLite's internal tables
    // are left out.
    static QStringList tables()
    {
        const QString sql = DBIO::dialect().backend() == Backend::SQLite
                                ? QStringLiteral("select name from sqlite_master where type='table' and name not like "
                                                 "'sqlite_%' order by name")
                                : QStringLiteral("select tablename from pg_tables where schemaname='public' order by "
                                                 "tablename");
        QStringList names;
        for (const Row &r : DBIO::GetRecords(sql))
            names << r[0].toString();
        return names;
    }
    // Row count and a checksum of the sorted rows of every table.
    static std::map<QString, QPair<int, QByteArray>> snapshot()
    {
        // Nulls become a marker. Cells are joined with control character 0x1f and rows with 0x1e.
        // Rows are sorted first, so the order in which the backend returns them does not change
        // the SHA-256 digest.
        std::map<QString, QPair<int, QByteArray>> all;
        for (const QString &table : tables()) {
            QStringList rows;
            for (const Row &r : DBIO::GetRecords(QStringLiteral("select * from %1").arg(table))) {
                QStringList cells;
                for (const QVariant &v : r)
                    cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
                rows << cells.join(QChar(0x1f));
            }
            std::sort(rows.begin(), rows.end());
            all[table] = {int(rows.size()),
                          QCryptographicHash::hash(rows.join(QChar(0x1e)).toUtf8(), QCryptographicHash::Sha256)};
        }
        return all;
    }
    // Fills several tables: two sites, a user assigned to the first site, a site property, 50
    // real-time rows and 50 log rows, and one user command.
    void fill()
    {
        db->addSite(QStringLiteral("甲站"), QStringLiteral("11111111111111"));
        // The quote in the site name puts text that needs escaping into the backup.
        db->addSite(QStringLiteral("乙'站"), QStringLiteral("22222222222222"));
        db->addUser(QStringLiteral("李四"), QStringLiteral("li4pass"), 0);
        DBIO::ExecuteSQL(QStringLiteral("insert into usersite (username, sId) values ('李四','11111111111111')"));
        DBIO::SetSiteProperty(QStringLiteral("甲站"), QStringLiteral("smsnumber"), QStringLiteral("139#138"));
        for (int i = 0; i < 50; ++i) {
            // Row i is at 08:00 plus i minutes, so the last row is at 08:49, and FB01_Rtd is 1.5 ×
            // i, from 0 to 73.5.
            const QDateTime t = QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0)).addSecs(60 * i);
            DBIO::ExecuteSQL(QStringLiteral("insert into rtdatanew (sid, datatime, FB01_Rtd, FB01_Flag) values "
                                            "(?,?,?,'N')"),
                             {QStringLiteral("11111111111111"), t, 1.5 * i});
            DBIO::ExecuteSQL(
                QStringLiteral("insert into centerlog (logtime, category, content, username) values (?,5,?,'x')"),
                {t, QStringLiteral("行%1").arg(i)});
        }
        DBIO::ExecuteSQL(QStringLiteral("insert into UserCommand (UserName, sid, cmdtime, cmdstr, flag) values "
                                        "('李四','11111111111111',?,'##0001x',0)"),
                         {kNow});
    }
    // Changes in several tables after the backup.
    static void change()
    {
        // With FB01_Rtd = 1.5 × i, this deletes i = 21 to 49 (31.5 and up) and keeps 21 rows; i =
        // 20 gives 30, which is not above 30.
        DBIO::ExecuteSQL(QStringLiteral("delete from rtdatanew where FB01_Rtd>30"));
        DBIO::ExecuteSQL(QStringLiteral("update site set password='changed'"));
        DBIO::ExecuteSQL(QStringLiteral("delete from users where userName='李四'"));
        DBIO::ExecuteSQL(
            QStringLiteral("insert into site (siteName, sid, isconnected) values ('新站','33333333333333',0)"));
        DBIO::ExecuteSQL(QStringLiteral("insert into UserCommand (UserName, sid, cmdtime, cmdstr, flag) values "
                                        "('x','1',?,'y',0)"),
                         {kNow});
    }
    // `before` closes the shared connection and `after` reopens it. Each counts its calls, so the
    // tests see that a restore runs each hook once and that a refused file runs neither.
    static BackupSession::RestoreHooks hooks(int *before, int *after)
    {
        BackupSession::RestoreHooks h;
        h.before = [before] {
            ++*before;
            DBIO::CloseDatabase();
        };
        h.after = [after] {
            ++*after;
            DBIO::OpenDatabase();
        };
        return h;
    }
    static QString catalog() { return BackupStore::configured().configuredDatabase; }

    AskRecorder ask;
    std::unique_ptr<TestDatabase> db;
    QTemporaryDir files;
};

TEST_P(BackupTest, ARestoreGivesBackEveryTableAsItWasBackedUp)
{
    fill();
    // One lease holder is in place when the backup is taken and another is put back before the
    // restore, to show that the restore keeps the current holder.
    const LeaseHolder then{QStringLiteral("host-then"), 11, QStringLiteral("管理员"), {}};
    const LeaseHolder now{QStringLiteral("host-now"), 22, QStringLiteral("管理员"), {}};
    LeaseStore::putBack(then);
    const auto before = snapshot();
    // At least 20 tables, so the comparison covers the schema and not just the few tables that
    // fill writes.
    ASSERT_GE(before.size(), 20u);

    BackupSession session;
    QStringList lines;
    QObject::connect(&session, &BackupSession::statusLine, [&lines](const QString &l) { lines << l; });
    ASSERT_TRUE(session.connectServer({}));
    ASSERT_TRUE(session.databases().contains(catalog()));
    const QString file = BackupSession::proposedFile(files.path(), catalog(), kNow.date(), GetParam());
    // The proposed name is the catalog name, then 2024, 5 and 6 from kNow, then the backend's
    // extension.
    EXPECT_TRUE(file.endsWith(catalog() + QStringLiteral("202456") + BackupStore::extension(GetParam())));
    // An older file of that name is replaced.
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
    }
    ASSERT_TRUE(session.startBackup(catalog(), file));
    // A second start is refused while the first job is still running.
    EXPECT_FALSE(session.startBackup(catalog(), file)); // one job at a time
    ASSERT_TRUE(session.job().wait(120000));
    // The last status line must report completion; on failure, every line is printed.
    ASSERT_TRUE(lines.last().startsWith(QStringLiteral("oBackupEvent_Complete -- "))) << lines.join('\n').toStdString();
    EXPECT_GT(QFileInfo(file).size(), 1000);
    EXPECT_NO_THROW(BackupStore::checkBackup(BackupStore::configured(), file));
    // The backup writes exactly one log row with this content.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from centerlog where content=?"),
                             {QStringLiteral("备份数据库成功!")})
                  .toInt(),
              1);
    change();
    LeaseStore::putBack(now);
    // The data must differ after the changes, or a restore would prove nothing.
    ASSERT_NE(snapshot(), before);

    // The hooks take (before, after), so `closed` counts the close and `opened` the reopen. The
    // close has already happened when startRestore returns; the reopen happens only when the job
    // ends.
    int opened = 0, closed = 0;
    lines.clear();
    ASSERT_TRUE(session.startRestore(catalog(), file, hooks(&closed, &opened)));
    EXPECT_EQ(closed, 1);
    ASSERT_TRUE(session.job().wait(120000));
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(lines.last().startsWith(QStringLiteral("oRestoreEvent_Complete -- ")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("oRestoreEvent_PercentComplete -- ")));
    // The communication role stays with the copy that holds it now.
    const std::optional<LeaseHolder> holder = LeaseStore::holder();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->host, now.host);
    EXPECT_EQ(holder->pid, now.pid);
    // Every other table as it was when the backup began, but for the log entry of the restore.
    DBIO::ExecuteSQL(QStringLiteral("delete from centerlog where content=?"), {QStringLiteral("恢复数据库成功!")});
    const auto after = snapshot();
    for (const auto &[table, state] : before) {
        // The lease table is skipped because its holder was changed on purpose after the backup.
        if (table == QLatin1String("commlease"))
            continue;
        ASSERT_TRUE(after.count(table)) << table.toStdString();
        EXPECT_EQ(after.at(table).first, state.first) << table.toStdString();
        EXPECT_EQ(after.at(table).second, state.second) << table.toStdString();
    }
    // The restore neither adds nor drops tables.
    EXPECT_EQ(after.size(), before.size());
}

TEST_P(BackupTest, ARestoreRefusesAFileThatIsNotACentreBackup)
{
    fill();
    const auto before = snapshot();
    const QString text = files.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // A plain text file and a file that does not exist are refused on both backends.
    QStringList refused{text, files.filePath(QStringLiteral("missing.db"))};
    const BackupServer server = BackupStore::configured();
    if (GetParam() == Backend::SQLite) {
        // A SQLite database of another program.
        const QString other = files.filePath(QStringLiteral("other.db"));
        {
            // A separately named connection writes the other program's database without touching
            // the shared one. It is removed only after its QSqlDatabase has gone out of scope.
            QSqlDatabase o = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            o.setDatabaseName(other);
            ASSERT_TRUE(o.open());
            QSqlQuery(o).exec(QStringLiteral("create table site (x int)"));
            o.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        refused << other;
        // A centre backup with damaged pages.
        const QString good = files.filePath(QStringLiteral("good.db"));
        // A real backup is copied and then damaged, so the file keeps a valid start but not valid
        // contents.
        BackupStore::backup(server, catalog(), good, {});
        QFile::copy(good, files.filePath(QStringLiteral("damaged.db")));
        QFile damaged(files.filePath(QStringLiteral("damaged.db")));
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        // Writes 900 filler bytes at offset 12288 + 100, then again every 28672 bytes to the end
        // of the file.
        for (qint64 at = 4096 * 3; at < damaged.size(); at += 4096 * 7) {
            damaged.seek(at + 100);
            damaged.write(QByteArray(900, '\x5a'));
        }
        damaged.close();
        refused << damaged.fileName();
    } else {
        // A custom-format dump of a database without the centre's tables.
        const QString other = files.filePath(QStringLiteral("postgres.dump"));
        // The dump is in the right format but comes from a database without the centre's tables.
        BackupStore::backup(server, QStringLiteral("postgres"), other, {});
        refused << other;
    }
    BackupSession session;
    ASSERT_TRUE(session.connectServer({}));
    for (const QString &file : refused) {
        SCOPED_TRACE(file.toStdString());
        QStringList lines;
        // One connection per file, disconnected afterwards, so the lines of each file are counted
        // on their own.
        const auto c =
            QObject::connect(&session, &BackupSession::statusLine, [&lines](const QString &l) { lines << l; });
        int opened = 0, closed = 0;
        EXPECT_FALSE(session.startRestore(catalog(), file, hooks(&closed, &opened)));
        QObject::disconnect(c);
        // The refusal comes before the `before` hook, so the shared connection is never closed.
        EXPECT_EQ(closed, 0);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("错误 "))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("备份文件"))) << lines[0].toStdString();
    }
    // Each refused file writes one restore-failure log row. Those rows are deleted next so that
    // the snapshot can match.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from centerlog where content=?"),
                             {QStringLiteral("恢复数据库失败!")})
                  .toInt(),
              refused.size());
    DBIO::ExecuteSQL(QStringLiteral("delete from centerlog where content=?"), {QStringLiteral("恢复数据库失败!")});
    EXPECT_EQ(snapshot(), before);
}

TEST_P(BackupTest, TheWindowConnectsListsAndProposesTheFile)
{
    // BackupPath points at the temporary folder, so the proposed file is written there.
    DBIO::SetCenterProperty(QStringLiteral("BackupPath"), files.path());
    frmBackRest w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("数据备份/恢复"));
    // Start state: server ".", the optWindows login, and the user field and the backup and
    // disconnect buttons disabled.
    EXPECT_EQ(w.txtServer()->text(), QStringLiteral("."));
    EXPECT_TRUE(w.optWindows()->isChecked());
    EXPECT_FALSE(w.txtUser()->isEnabled());
    EXPECT_FALSE(w.cmdBackup()->isEnabled());
    EXPECT_FALSE(w.cmdDisconnect()->isEnabled());
    // The optSqlServer login enables the user field; going back to optWindows clears what was
    // typed.
    w.optSqlServer()->setChecked(true);
    EXPECT_TRUE(w.txtUser()->isEnabled());
    w.txtUser()->setText(QStringLiteral("someone"));
    w.optWindows()->setChecked(true);
    EXPECT_TRUE(w.txtUser()->text().isEmpty());

    w.cmdConnect_Click();
    ASSERT_TRUE(w.cmdBackup()->isEnabled()) << w.txtStatus()->toPlainText().toStdString();
    EXPECT_FALSE(w.cmdConnect()->isEnabled());
    EXPECT_FALSE(w.txtServer()->isEnabled());
    QStringList listed;
    for (int i = 0; i < w.cboDatabase()->count(); ++i)
        listed << w.cboDatabase()->itemText(i);
    EXPECT_TRUE(listed.contains(catalog()));
    // The template databases are not offered in the list.
    EXPECT_FALSE(listed.contains(QStringLiteral("template0")));
    EXPECT_FALSE(listed.contains(QStringLiteral("template1")));
    w.cboDatabase()->setCurrentIndex(listed.indexOf(catalog()));
    // Choosing the database proposes the file under BackupPath.
    EXPECT_EQ(w.txtFile()->text(),
              QDir(files.path()).filePath(catalog() + QStringLiteral("202456") + BackupStore::extension(GetParam())));

    w.cmdBackup_Click();
    EXPECT_FALSE(w.cmdRestore()->isEnabled()); // while the job runs
    ASSERT_TRUE(w.session().job().wait(120000));
    // The finished job leaves the progress bar at 100 and the completion line, followed by a
    // newline, in the status box.
    EXPECT_EQ(w.progressBar()->value(), 100);
    EXPECT_TRUE(w.txtStatus()->toPlainText().contains(QStringLiteral("oBackupEvent_Complete -- ")));
    EXPECT_TRUE(w.txtStatus()->toPlainText().endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(w.cmdRestore()->isEnabled());

    // The disconnect asks first; with the answer set to yes, the window returns to its unconnected
    // state with the list and status cleared.
    ask.answer = true;
    w.cmdDisconnect_Click();
    EXPECT_EQ(ask.texts.last(), QStringLiteral("断开数据库连接?"));
    EXPECT_EQ(ask.titles.last(), QStringLiteral("Server Connection"));
    EXPECT_TRUE(w.cmdConnect()->isEnabled());
    EXPECT_EQ(w.cboDatabase()->count(), 0);
    EXPECT_TRUE(w.txtStatus()->toPlainText().isEmpty());

    // A login that the server refuses; on PostgreSQL the typed login is the one used.
    if (GetParam() == Backend::PostgreSQL) {
        w.optSqlServer()->setChecked(true);
        w.txtUser()->setText(QStringLiteral("nobody_here"));
        w.cmdConnect_Click();
        EXPECT_TRUE(w.txtStatus()->toPlainText().startsWith(QStringLiteral("错误 ")));
        EXPECT_TRUE(w.cmdConnect()->isEnabled());
        w.txtUser()->setText(QStringLiteral("postgres"));
        w.cmdConnect_Click();
        EXPECT_TRUE(w.cmdBackup()->isEnabled()) << w.txtStatus()->toPlainText().toStdString();
        ask.answer = true;
        w.cmdDisconnect_Click();
        w.optWindows()->setChecked(true);
        // An address whose connection fails must also leave an error and keep connecting possible.
        w.txtServer()->setText(QStringLiteral("127.0.0.1:1"));
        w.cmdConnect_Click();
        EXPECT_TRUE(w.txtStatus()->toPlainText().startsWith(QStringLiteral("错误 ")));
        EXPECT_TRUE(w.cmdConnect()->isEnabled());
    }
}

TEST_P(BackupTest, TheWeeklyBackupWritesTheCatalogIntoItsFolderOrReportsWhyNot)
{
    fill();
    MessageRecorder messages;
    // The recorder receives the texts the weekly backup would show the user.
    UserMessages::install(&messages);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(files.path());
    // The working directory is the temporary folder and BackupPath names a folder that is never
    // created, so the file is expected in the working directory.
    DBIO::SetCenterProperty(QStringLiteral("BackupPath"), files.filePath(QStringLiteral("gone")));
    const QString expected =
        QDir(files.path()).filePath(catalog() + QStringLiteral("202456") + BackupStore::extension(GetParam()));
    EXPECT_EQ(QFileInfo(AutoBackup::fileFor(kNow.date())).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());

    BackupJob *job = AutoBackup::AutoBackupData();
    ASSERT_NE(job, nullptr);
    QPointer<BackupJob> watch(job);
    ASSERT_TRUE(job->wait(120000));
    // Posted deferred deletions run here, so a job that schedules its own deletion is gone before
    // the file is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QFileInfo(expected).isFile());
    EXPECT_NO_THROW(BackupStore::checkBackup(BackupStore::configured(), expected));
    // A successful weekly backup shows the user nothing.
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();

    // Into a folder of its own; a file that cannot be written is reported, and logged.
    QDir(files.path()).mkpath(QStringLiteral("weekly"));
    DBIO::SetCenterProperty(QStringLiteral("BackupPath"), files.filePath(QStringLiteral("weekly")));
    const QString weekly = AutoBackup::fileFor(kNow.date());
    EXPECT_TRUE(weekly.startsWith(files.filePath(QStringLiteral("weekly"))));
    // A directory takes the path of the file name plus ".part", so the second backup cannot write
    // there and must fail.
    QDir().mkpath(weekly + QStringLiteral(".part"));
    job = AutoBackup::AutoBackupData();
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(job->wait(120000));
    // The working directory is restored before the expectations, so later tests see the original
    // one.
    QDir::setCurrent(previous);
    EXPECT_EQ(messages.texts.size(), 1);
    UserMessages::install(nullptr);
    QStringList logged;
    for (const Row &r :
         DBIO::GetRecords(QStringLiteral("select content from centerlog where category=6 order by logtime, content")))
        logged << r[0].toString();
    // Both runs log a start; the first logs a success and the second a failure, all in category 6.
    EXPECT_EQ(logged.count(QStringLiteral("启动自动备份!")), 2);
    EXPECT_EQ(logged.count(QStringLiteral("自动备份成功!")), 1);
    EXPECT_EQ(logged.count(QStringLiteral("自动备份失败!")), 1);
}

// pg_dump gets the password through an owner-only pass file, never on its command line.
TEST_P(BackupTest, TheDatabasePasswordNeverReachesTheCommandLine)
{
    // The tool replaced here is pg_dump, so the SQLite backend has nothing to check.
    if (GetParam() != Backend::PostgreSQL)
        GTEST_SKIP() << "the client tools serve PostgreSQL";
    // A stand-in pg_dump first on PATH that notes what it was given.
    const QString bin = files.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString notes = files.filePath(QStringLiteral("notes"));
    {
        QFile tool(QDir(bin).filePath(QStringLiteral("pg_dump")));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // The script writes its arguments, PGPASSWORD, and the mode and contents of PGPASSFILE
        // into the notes, and creates the file named by --file.
        tool.write(
            QStringLiteral("#!/bin/sh\n"
                           "echo \"args: $*\" > '%1'\n"
                           "echo \"pgpassword: $PGPASSWORD\" >> '%1'\n"
                           "stat -c 'mode: %a' \"$PGPASSFILE\" >> '%1'\n"
                           "cat \"$PGPASSFILE\" >> '%1'\n"
                           "for a in \"$@\"; do case $a in --file=*) echo dump > \"${a#--file=}\";; esac; done\n")
                .arg(notes)
                .toUtf8());
        tool.close();
        // The script must be executable to run from PATH; only the owner gets access.
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // bin goes first on PATH, so this pg_dump is found before any installed one.
    qputenv("PATH", QFile::encodeName(bin) + ":" + path);
    // A PGPASSWORD set outside must not reach the tool; the notes must show it empty.
    qputenv("PGPASSWORD", "from-outside");
    BackupServer server = BackupStore::configured();
    server.password = QStringLiteral("s3cr:et\\pw"); // the test server trusts every login
    const QString file = files.filePath(QStringLiteral("x.dump"));
    EXPECT_NO_THROW(BackupStore::backup(server, server.configuredDatabase, file, {}));
    // PATH and PGPASSWORD are put back before the notes are read, so a failing check leaves the
    // environment as it was.
    qputenv("PATH", path);
    qunsetenv("PGPASSWORD");
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString seen = QString::fromUtf8(f.readAll());
    // Only the first line holds the arguments, and the password must not appear in them.
    const QString args = seen.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(args.contains(QStringLiteral("--format=custom"))) << seen.toStdString();
    EXPECT_FALSE(args.contains(QStringLiteral("s3cr"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("pgpassword: \n"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("mode: 600"))) << seen.toStdString();
    // In the pass file, ':' and '\' are escaped with a backslash, so s3cr:et\pw becomes
    // s3cr\:et\\pw after four wildcard fields.
    EXPECT_TRUE(seen.contains(QStringLiteral("*:*:*:*:s3cr\\:et\\\\pw"))) << seen.toStdString();
    EXPECT_TRUE(QFileInfo(file).isFile());
    // The pass file is gone once the tool has ended.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("tarvel-pgpass-*")}).isEmpty());
}

// BackendName turns each backend into the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, BackupTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
