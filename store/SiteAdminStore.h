#pragma once
// The statements of station administration: one station's row as the site window shows it,
// adding and changing it, the rename and the deletion with everything kept under its name,
// and the monitoring variables with their assignment to stations.
// Threading: the thread of the shared connection.
#include <QString>
#include <QVector>

#include <optional>

// The columns of a site row that the site window shows and writes.
struct SiteFields {
    QString siteName, sid, province, liuyu, location, city, river, tuoguan, description, password;
};

// One variable as the variable window and the data views read it.
struct VariableRow {
    QString id, name;
    int type = 0; // 2 water-quality parameter, 1 auxiliary parameter
    QString unit;
    double highLimit = 0; // 0: no upper limit
    double lowLimit = 0;  // 0: no lower limit
    int decimalDigit = 2;
    int dataIndex = 0; // where its columns stand in the data tables
    int idx = 0;       // list order
};

namespace SiteAdminStore
{
// The station of this name; none when there is none (or the read failed).
std::optional<SiteFields> site(const QString &siteName);
bool siteExists(const QString &siteName);
// A new station, last in display order; the columns the window does not show are empty
// and connectMethod is 0. Throws DbError.
void insertSite(const SiteFields &fields);
// The window's columns of the station stored as `siteName`; the others keep their values.
// Throws DbError.
void updateSite(const QString &siteName, const SiteFields &fields);
// The new name in every table that keeps rows under the station's name, its settings
// included, in one transaction. Throws DbError (and changes nothing) on the first failure.
void renameSite(const QString &oldName, const QString &newName);
// The station with its rows in the tables kept by its name, its settings, variables and
// user assignments, in one transaction; measured data keyed by its sid stays. Throws DbError
// (and changes nothing) on the first failure.
void deleteSite(const QString &siteName, const QString &sid);
} // namespace SiteAdminStore

namespace VariableStore
{
// Every variable in list order: (id, name).
QVector<QPair<QString, QString>> variableList();
std::optional<VariableRow> variable(const QString &id);
// Name, type, unit, limits and decimals of the variable `row.id`. Throws DbError.
void updateVariable(const VariableRow &row);
// The variables the station does not measure, and those it does, in list order.
QVector<VariableRow> unassigned(const QString &siteName);
QVector<VariableRow> assigned(const QString &siteName);
// Throws DbError.
void assign(const QString &siteName, const QString &variableId);
void unassign(const QString &siteName, const QString &variableId);
} // namespace VariableStore

// The variables the station measures; with type 1 or more only those of that type.
QVector<VariableRow> GetSiteVariables(const QString &siteName, int type = 0);
