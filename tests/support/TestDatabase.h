#pragma once
// A fresh database for one test, on SQLite or on the throwaway PostgreSQL server that the
// test command starts (TARVEL_TEST_PG_PORT). It writes its own dbconfig.sys in a temporary
// folder, points the programs' configuration there and opens the shared connection.
#include "SqlDialect.h"

#include <QString>
#include <QTemporaryDir>

#include <ostream>
#include <string>
#include <vector>

class TestDatabase
{
public:
    static constexpr const char *AdminPassword = "Adm1n'pass";

    explicit TestDatabase(Backend backend);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    Backend backend() const { return m_backend; }
    QString folder() const { return m_dir.path(); }
    QString configPath() const;
    // Registers a station with the given name, 14-character sid and password.
    void addSite(const QString &name, const QString &sid, const QString &password = QStringLiteral("123456"),
                 int connectMethod = 2);
    void addUser(const QString &name, const QString &password, int level);
    // The real-time table refuses every row, inserted or updated, whose FB01_Rtd is `value`,
    // with the error `message`: a trigger standing in for any row the database refuses.
    void refuseRealTimeValue(int value, const QString &message = QStringLiteral("refused"));

    // The database goes away for the programs and comes back: on SQLite another connection
    // holds the write lock; on PostgreSQL the catalog takes no connections and its sessions
    // (this process's too) are ended. endOutage gives it back; this process's shared
    // connection is then repaired.
    void beginOutage();
    void endOutage();

    // The backends to run: SQLite always, PostgreSQL when a server was started.
    static std::vector<Backend> backends();
    static std::string name(Backend backend);

private:
    Backend m_backend;
    QTemporaryDir m_dir;
    QString m_pgDatabase;
    bool m_outage = false;
};

// How gtest prints a backend parameter.
inline void PrintTo(Backend backend, std::ostream *os)
{
    *os << TestDatabase::name(backend);
}

// gtest parameter naming: "SQLite" / "PostgreSQL".
struct BackendName {
    template <class ParamInfo> std::string operator()(const ParamInfo &info) const
    {
        return TestDatabase::name(info.param);
    }
};
