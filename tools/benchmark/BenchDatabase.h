#pragma once
// The benchmark's databases: a fresh SQLite catalog in a folder of its own with its
// dbconfig.sys, the service account and the simulated stations; the straight insert the
// service is compared with; and the pre-filling of rtdatanew with millions of rows.
// Threading: the calling thread; each function opens and closes its own connection.
#include "SimRegistry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

struct BenchDatabase {
    QString folder;
    QString config;      // dbconfig.sys
    QString file;        // the SQLite catalog
    QByteArray password; // of the service account; handed to the service by environment only
    QString user;
};

// The benchmark's databases live on this PostgreSQL server (127.0.0.1, user postgres, trust),
// one new catalog per createBenchDatabase; port 0: SQLite (the default).
void setBenchPostgres(int port);
bool benchOnPostgres();

// Creates the folder's dbconfig.sys, the schema, a level-1 service account with a random
// password (stored enciphered) and `stations` simulated stations.
bool createBenchDatabase(const QString &folder, int stations, BenchDatabase *out, QString *error);

struct StraightResult {
    int64_t rows = 0;
    double seconds = 0;
    int batch = 0;
    double rate() const { return seconds > 0 ? double(rows) / seconds : 0.0; }
};
// The same real-time rows as the stations send (sid, datatime, value and flag of each
// variable), inserted straight into the catalog with one prepared statement, `batch` rows a
// transaction, with the settings of the centre's own connections (DBIO::sqliteSettings).
StraightResult straightInsert(const QString &file, const QVector<Sim::StationEntry> &stations, int64_t rows, int batch,
                              int factors, const QDateTime &firstDataTime, QString *error);

// PostgreSQL: the same rows with COPY (text form) into the catalog of `config`, `batch` rows
// a transaction.
StraightResult straightCopy(const QString &config, const QVector<Sim::StationEntry> &stations, int64_t rows, int batch,
                            int factors, const QDateTime &firstDataTime, QString *error);

// Fills rtdatanew with `rows` rows of `stations` other stations (MN prefix "PRE") in big
// transactions. progress(rowsSoFar) is called now and then.
// (On PostgreSQL `file` is the catalog's dbconfig.sys; the rows are made by the server.)
bool prefillRealTime(const QString &file, int64_t rows, int stations, int factors, QString *error,
                     const std::function<void(int64_t)> &progress = {});
