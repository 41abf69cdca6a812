/*
 * Checks, on each backend, how the simulator registers its stations in the site table, reads them
 * back by sid prefix and assigns them to an account. Each call is repeated to show that rows
 * already present are counted as existing rather than added again.
 */
#include "SimRegistry.h"
#include "DBIO.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace
{

// Parameterised by backend; each test makes its own fresh TestDatabase.
class SimRegistryTest : public ::testing::TestWithParam<Backend>
{
};

TEST_P(SimRegistryTest, RegistersOnceAndReadsBackByPrefix)
{
    TestDatabase db(GetParam());
    // A station outside the SIM prefix, which registering and reading back by prefix must leave
    // alone.
    db.addSite(QStringLiteral("其他站"), QStringLiteral("ZG130182201325"));
    const QVector<Sim::StationEntry> planned = Sim::plannedStations(QStringLiteral("SIM"), 3);

    const Sim::RegisterResult first = Sim::registerStations(planned, 4);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.inserted, 3);
    EXPECT_EQ(first.existing, 0);
    // Planning five after three: the first three are found existing and only two are inserted.
    const Sim::RegisterResult again = Sim::registerStations(Sim::plannedStations(QStringLiteral("SIM"), 5), 4);
    EXPECT_EQ(again.inserted, 2);
    EXPECT_EQ(again.existing, 3);

    // Five simulated stations plus the unrelated one.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from site")).toInt(), 6);
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select connectMethod from site where sid=?"), {planned[0].sid}).toInt(),
              2);
    // Registration gave each station the four variables asked for.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from sitevariables where sitename=?"),
                             {QStringLiteral("模拟站0001")})
                  .toInt(),
              4);

    // Five stations match the prefix, and the limit returns the first four.
    const QVector<Sim::StationEntry> found = Sim::registeredStations(QStringLiteral("SIM"), 4);
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(found[0].sid, QStringLiteral("SIM00000000001"));
    EXPECT_EQ(found[3].name, QStringLiteral("模拟站0004"));
    EXPECT_EQ(found[3].password, QStringLiteral("123456"));
    EXPECT_TRUE(Sim::registeredStations(QStringLiteral("XYZ"), 10).isEmpty());
}

TEST_P(SimRegistryTest, AssignsStationsToTheServiceAccountOnce)
{
    TestDatabase db(GetParam());
    const QVector<Sim::StationEntry> planned = Sim::plannedStations(QStringLiteral("SIM"), 3);
    ASSERT_TRUE(Sim::registerStations(planned, 2).ok);
    // Returns how many stations were newly assigned: two, then only the third, then none.
    EXPECT_EQ(Sim::assignStations(QStringLiteral("service"), planned.mid(0, 2)), 2);
    EXPECT_EQ(Sim::assignStations(QStringLiteral("service"), planned), 1);
    EXPECT_EQ(Sim::assignStations(QStringLiteral("service"), planned), 0);
    EXPECT_EQ(
        DBIO::GetValue(QStringLiteral("select count(*) from usersite where username=?"), {QStringLiteral("service")})
            .toInt(),
        3);
}

// Runs the suite once per backend listed by TestDatabase::backends, named SQLite or PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, SimRegistryTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

} // namespace
