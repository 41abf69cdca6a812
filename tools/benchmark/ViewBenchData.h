#pragma once
// The catalog of part v of center_benchmark: a network's worth of measured data, on SQLite or
// PostgreSQL. Stations "PRE…" share the real-time and history rows; the station "BIG…" holds
// every minute, hour and day of the span, its run times and alarms, and real-time rows of its
// own. Rows go in as they would arrive, in time order across the stations, so one station's
// rows lie spread over the tables as in a real catalog.
// Threading: the calling thread; the functions open and close their own connections.
#include "SqlDialect.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>

struct ViewBenchSizes {
    int stations = 1000;             // stations that share the bulk rows
    int64_t realTimeRows = 10000000; // real-time rows of those stations
    int64_t historyRows = 10000000;  // minute rows of those stations, spread over the span
    int days = 365;                  // span of the big station's data, from firstDay
    QDate firstDay = QDate(2023, 1, 1);
    int64_t bigRealTimeRows = 10000;
    QString describe() const;
};

struct ViewBenchCatalog {
    Backend backend = Backend::SQLite;
    QString folder;     // the catalog's folder (SQLite file, dbconfig.sys)
    QString config;     // its dbconfig.sys
    int pgPort = 0;     // PostgreSQL: the server on 127.0.0.1
    QString pgDatabase; // PostgreSQL: the catalog's name
};

namespace ViewBenchData
{
extern const char *const BigSid;
extern const char *const BigStation;
// The ten variables of every station, flow first.
const char *const *factors();
constexpr int FactorCount = 10;

// Writes the dbconfig.sys of the catalog (folder created). False with the error.
bool writeConfig(const ViewBenchCatalog &catalog, QString *error);
// Creates and fills the catalog unless it already holds data of these sizes (a kept work
// folder, or a kept PostgreSQL catalog). progress(text) now and then.
bool prepare(const ViewBenchCatalog &catalog, const ViewBenchSizes &sizes, bool *reused, QString *error,
             const std::function<void(const QString &)> &progress);
} // namespace ViewBenchData
