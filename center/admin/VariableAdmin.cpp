/*
 * Validates and stores monitoring-variable definitions, and maps a site's assigned and unassigned
 * variables to list entries. The variable list shows "id*name" entries, and choose() recovers the
 * id from the text before the first '*'. save() checks name, limits and decimal places in order
 * and stops at the first failure. It sets `checked` once all checks pass and `stored` once the
 * update succeeds. Assignment changes swallow failed statements one id at a time.
 */
#include "VariableAdmin.h"

#include "DBIO.h"
#include "StatusLog.h"

#include <cmath>

namespace
{
bool number(const QString &text, double *value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    // Text that parses but is not finite, such as "inf" or "nan", is rejected.
    return ok && std::isfinite(*value);
}

QVector<SiteVariableEntry> entries(const QVector<VariableRow> &rows)
{
    QVector<SiteVariableEntry> list;
    for (const VariableRow &v : rows)
        list.append({v.name + QLatin1Char('(') + v.id + QLatin1Char(')'), v.id});
    return list;
}
} // namespace

QStringList VariableAdmin::listEntries()
{
    QStringList list;
    for (const auto &[id, name] : VariableStore::variableList())
        list << id + QLatin1Char('*') + name;
    return list;
}

VariableAdmin::Chosen VariableAdmin::choose(const QString &entry)
{
    Chosen c;
    // For example "W01*pH" gives "W01". An entry without '*' is taken whole as the id.
    const QString id = entry.section(QLatin1Char('*'), 0, 0);
    const std::optional<VariableRow> v = VariableStore::variable(id);
    if (!v) {
        c.message = QStringLiteral("没有这个变量！");
        return c;
    }
    c.found = true;
    c.form.id = v->id;
    c.form.name = v->name;
    // Any type other than 1 shows as water quality, while save() stores only 1 or 2.
    c.form.waterQuality = v->type != 1;
    c.form.unit = v->unit;
    c.form.highLimit = QString::number(v->highLimit);
    c.form.lowLimit = QString::number(v->lowLimit);
    c.form.decimalDigit = QString::number(v->decimalDigit);
    return c;
}

VariableAdmin::Saved VariableAdmin::save(const VariableForm &form)
{
    Saved s;
    // Each refusal returns a copy of `s` with only the message set, so `checked` and `stored` stay
    // false.
    const auto refuse = [&s](const char *message) {
        s.message = QString::fromUtf8(message);
        return s;
    };
    double high = 0, low = 0, digits = 0;
    if (form.name.trimmed().isEmpty())
        return refuse("参数名称不能为空！");
    if (!number(form.highLimit, &high))
        return refuse("参数上限必须为数字!");
    if (!number(form.lowLimit, &low))
        return refuse("参数下限必须为数字!");
    // Compared as they stand: an upper limit of 0 (none) under a lower limit is refused too.
    if (high < low)
        return refuse("参数下限不应大于参数上限!");
    bool whole = false;
    const int places = form.decimalDigit.trimmed().toInt(&whole);
    // The text must parse both as a finite number and as an int: "2.5" and "1e2" are refused,
    // while "3" passes.
    if (!number(form.decimalDigit, &digits) || !whole)
        return refuse("小数点位数必须为整数！");
    if (places < 0)
        return refuse("小数点位数必须大于等于0！");
    s.checked = true;

    VariableRow row;
    row.id = form.id;
    row.name = form.name;
    // Water quality is stored as type 2, everything else as type 1.
    row.type = form.waterQuality ? 2 : 1;
    row.unit = form.unit;
    row.highLimit = high;
    row.lowLimit = low;
    row.decimalDigit = places;
    try {
        VariableStore::updateVariable(row);
        s.stored = true;
        s.message = QStringLiteral("保存参数") + row.name + QStringLiteral("成功！");
    } catch (const DbError &e) {
        ShowStatus(e.text());
        s.message = QStringLiteral("保存参数") + row.name + QStringLiteral("失败！");
    }
    // The log entry is written whether the update succeeded or failed, using the message that
    // describes which.
    WriteCenterLogQuietly(6, s.message);
    return s;
}

QVector<SiteVariableEntry> SiteVariableAdmin::available(const QString &siteName)
{
    return entries(VariableStore::unassigned(siteName));
}

QVector<SiteVariableEntry> SiteVariableAdmin::chosen(const QString &siteName)
{
    return entries(VariableStore::assigned(siteName));
}

void SiteVariableAdmin::add(const QString &siteName, const QStringList &ids)
{
    // Each id is assigned on its own, so a failure for one id does not stop the rest.
    for (const QString &id : ids) {
        try {
            VariableStore::assign(siteName, id);
        } catch (const DbError &) {
        }
    }
}

void SiteVariableAdmin::remove(const QString &siteName, const QStringList &ids)
{
    for (const QString &id : ids) {
        try {
            VariableStore::unassign(siteName, id);
        } catch (const DbError &) {
        }
    }
}
