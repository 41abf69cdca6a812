#pragma once
// Small pieces the view pages share: a date picker showing today, a row of option buttons,
// the file dialog that names a chart picture, and the print dialog. Tests answer the two
// dialogs.
// Threading: user-interface thread only.
#include "HistoryView.h"

#include <QString>
#include <QStringList>

#include <functional>

class ChartCanvas;
class FlowLayout;
class QBoxLayout;
class QHBoxLayout;
class QButtonGroup;
class QDateEdit;
class QPrinter;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

namespace PageControls
{
QDateEdit *datePicker(const QString &name);
// A group of controls kept together in a row of the flow (the row wraps between groups):
// the returned layout takes the group's widgets.
QHBoxLayout *addGroup(FlowLayout *flow);
// A page of a ticking list (named `name`, headed `header`) on the left and, beside it in a
// splitter, a column that takes the page's controls and chart; returns the list and the column.
QTreeWidget *listBeside(QWidget *page, const QString &name, const QString &header, QVBoxLayout **column);
// Such a list's entries, none ticked; the entries of `names` ticked, the others not; the ticked
// entries' texts.
void fillList(QTreeWidget *list, const QStringList &names);
void tick(QTreeWidget *list, const QStringList &names);
QStringList ticked(const QTreeWidget *list);
// Option buttons named name + index, the first chosen, added to the layout.
QButtonGroup *options(QWidget *owner, QBoxLayout *layout, const QString &name, const QStringList &captions);

// The minute/hour/day kind chosen in options made of "分钟数据", "小时数据", "日数据", and choosing it.
HistoryView::Kind dataKind(const QButtonGroup *options);
void chooseDataKind(QButtonGroup *options, HistoryView::Kind kind);

// Asks where to save a chart picture; empty when the person cancels.
using SavePicture = std::function<QString(QWidget *parent, const QString &proposedPath)>;
// Shows the print dialog on the printer; false when the person cancels.
using AskPrinter = std::function<bool(QWidget *parent, QPrinter *printer)>;
void setSavePicture(SavePicture ask);
void setAskPrinter(AskPrinter ask);

// "打印": the chart through the print dialog.
void printChart(QWidget *parent, ChartCanvas *chart);
// Saves the chart as PNG or PDF, named in the status pane; a failure in a message box.
void saveChart(QWidget *parent, ChartCanvas *chart, const QString &stationName);
} // namespace PageControls
