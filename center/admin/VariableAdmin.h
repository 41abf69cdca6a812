#pragma once
// What the variable window (frmSetVariable) and the site-variable window (frmSetSiteVariable)
// do, without widgets: the list entries, the checks of a variable in their order with their
// messages, the update and its log entry, and the assignment of variables to a station.
// Threading: user-interface thread (shared connection, status pane).
#include "SiteAdminStore.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The variable window's fields as typed.
struct VariableForm {
    QString id, name;
    bool waterQuality = true; // "水质参数" (type 2); false: "辅助参数" (type 1)
    QString unit, highLimit, lowLimit, decimalDigit = QStringLiteral("2");
};

namespace VariableAdmin
{
// The entries of "选择参数:": id, "*", name, in list order.
QStringList listEntries();
struct Chosen {
    bool found = false;
    QString message; // "没有这个变量！" when not found
    VariableForm form;
};
// A list entry chosen: split at "*", the variable read.
Chosen choose(const QString &entry);

struct Saved {
    bool checked = false; // false: a check failed, `message` says which (a message box)
    bool stored = false;
    QString message; // the check's message, or the status line of the save
};
// " 保存": the checks in order, then the update with its status line and log entry.
Saved save(const VariableForm &form);
} // namespace VariableAdmin

// One entry of the site-variable lists: the variable's name with its id in brackets.
struct SiteVariableEntry {
    QString text, id;
};

namespace SiteVariableAdmin
{
// "可选参数：" (not assigned to the station) and "已选中参数：" (assigned).
QVector<SiteVariableEntry> available(const QString &siteName);
QVector<SiteVariableEntry> chosen(const QString &siteName);
// ">" / ">>" with the ids of the checked (or all) entries of the left list; "<" / "<<" the same
// for the right one. A failed statement is not reported.
void add(const QString &siteName, const QStringList &ids);
void remove(const QString &siteName, const QStringList &ids);
} // namespace SiteVariableAdmin
