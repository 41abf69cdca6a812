#pragma once
// What the export buttons do: propose a file name (the window title, or the station name, with
// the date and time), ask where to save the workbook, write it, open it with the desktop's
// handler for workbooks when there is one, and name the file in the status pane. A failure
// shows a message box with the error number and text, and the status line
// "导出Excel报表出错，请检查Excel是否安装正确！".
// Threading: user-interface thread only.
#include "GridExport.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QWidget;

namespace ExportFlow
{
// The save dialog: returns the chosen path, or nothing when the person cancels.
using SaveAs = std::function<QString(QWidget *parent, const QString &proposedPath)>;
// Opens a written workbook; false when there is no handler.
using Open = std::function<bool(const QString &path)>;
// Tests answer the dialog and record the opening; empty functions restore the desktop's.
void setSaveAs(SaveAs saveAs);
void setOpen(Open open);

// "<title or station>_<yyyyMMdd_HHmmss>.xlsx", with characters no file name may hold replaced.
QString proposedName(const QString &title, const QString &stationName, const QDateTime &now);

// Returns true when a workbook was written.
bool exportGrid(QWidget *parent, GridExport::Layout layout, const QString &title, const QString &stationName,
                const Grid &grid);
} // namespace ExportFlow
