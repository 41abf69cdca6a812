// The centre's and the stations' settings (centerProperty, siteProperty) and single site fields.
#include "DBIO.h"

// Property names match case-insensitively, so "Port" finds a row stored as "port". A missing row
// and a failed query both give an empty string, because GetValue never raises.
QString DBIO::GetCenterProperty(const QString &name)
{
    return GetValue(QStringLiteral("select propertyValue from centerProperty where lower(propertyName)=lower(?)"),
                    {name})
        .toString();
}

// Replaces rather than updates: every row whose name matches case-insensitively is deleted, then
// one row is inserted with the name spelled as given. Each statement can throw DbError, and a
// failing delete stops the insert.
void DBIO::SetCenterProperty(const QString &name, const QString &value)
{
    ExecuteSQL(QStringLiteral("delete from centerProperty where lower(propertyName)=lower(?)"), {name});
    ExecuteSQL(QStringLiteral("insert into centerProperty (propertyName, propertyValue) values (?,?)"), {name, value});
}

QString DBIO::GetSiteProperty(const QString &siteName, const QString &name)
{
    return GetValue(QStringLiteral("select propertyValue from siteProperty where sitename=? and "
                                   "lower(propertyName)=lower(?)"),
                    {siteName, name})
        .toString();
}

// Works like SetCenterProperty but only for this station's rows; the site name is compared
// exactly, not case-insensitively.
void DBIO::SetSiteProperty(const QString &siteName, const QString &name, const QString &value)
{
    ExecuteSQL(QStringLiteral("delete from siteProperty where sitename=? and lower(propertyName)=lower(?)"),
               {siteName, name});
    ExecuteSQL(QStringLiteral("insert into siteProperty (sitename,propertyName, propertyValue) values (?,?,?)"),
               {siteName, name, value});
}

QVariant DBIO::GetSiteField(const QString &siteName, const QString &column)
{
    // The column name is put into the SQL text instead of being bound, so it is first checked
    // against the site table's reported names. For example, " SID " trims and lowers to "sid" and
    // passes; any other name gives an empty string.
    if (!columns(QStringLiteral("site")).contains(column.trimmed().toLower()))
        return QString();
    return GetValue(QStringLiteral("select %1 from site where sitename=?").arg(column.trimmed()), {siteName});
}
