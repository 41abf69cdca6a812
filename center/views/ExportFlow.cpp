/*
 * Runs an export: proposes a file name, asks for a path, writes the workbook with GridExport, then
 * reports and opens it. The save dialog and the opener can be replaced by functions set through
 * setSaveAs and setOpen; while these are empty the desktop dialog and handler are used. The folder
 * of a successful export is remembered for the session and proposed next time. A failed write
 * shows the error number and text and leaves the remembered folder as it was.
 */
#include "ExportFlow.h"

#include "Clock.h"
#include "StatusLog.h"
#include "UserMessages.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace
{
// Function-local statics, empty until a setter fills them; an empty hook means the desktop's own
// behaviour.
ExportFlow::SaveAs &saveAsHook()
{
    static ExportFlow::SaveAs hook;
    return hook;
}
ExportFlow::Open &openHook()
{
    static ExportFlow::Open hook;
    return hook;
}
// The folder of the last export of this session.
QString &lastFolder()
{
    static QString folder;
    return folder;
}

QString askPath(QWidget *parent, const QString &proposed)
{
    if (saveAsHook())
        return saveAsHook()(parent, proposed);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("导出Excel"), proposed,
                                        QStringLiteral("Excel 工作簿 (*.xlsx)"));
}

bool openWorkbook(const QString &path)
{
    if (openHook())
        return openHook()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
} // namespace

void ExportFlow::setSaveAs(SaveAs saveAs)
{
    saveAsHook() = std::move(saveAs);
}
void ExportFlow::setOpen(Open open)
{
    openHook() = std::move(open);
}

QString ExportFlow::proposedName(const QString &title, const QString &stationName, const QDateTime &now)
{
    QString base = title.trimmed().isEmpty() ? stationName.trimmed() : title.trimmed();
    // Each character a file name may not hold, and each control character, becomes '_': "A/B:日报"
    // becomes "A_B_日报".
    for (QChar &c : base)
        if (QStringLiteral("/\\:*?\"<>|").contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('_');
    // With title and station name both blank, the name is only the time stamp and ".xlsx".
    if (!base.isEmpty())
        base += QLatin1Char('_');
    return base + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".xlsx");
}

bool ExportFlow::exportGrid(QWidget *parent, GridExport::Layout layout, const QString &title,
                            const QString &stationName, const Grid &grid)
{
    // The folder of the last export, else the documents folder, else the home folder.
    QString folder = lastFolder();
    // A remembered folder that no longer exists falls through to the documents folder, then to
    // home.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    QString path = askPath(parent, QDir(folder).filePath(proposedName(title, stationName, Clock::now())));
    if (path.isEmpty())
        return false;
    // Any case of "xlsx" is accepted; "report.xls" becomes "report.xls.xlsx".
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".xlsx");

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const GridExport::Result result = GridExport::write(layout, title, grid, path);
    QApplication::restoreOverrideCursor();
    // On failure the remembered folder stays unchanged and nothing is opened.
    if (!result.ok) {
        UserMessages::current().information(QString::number(result.code) + QLatin1Char(':') + result.message);
        ShowStatus(QStringLiteral("导出Excel报表出错，请检查Excel是否安装正确！"));
        return false;
    }
    // Only a successful write updates the folder proposed next time.
    lastFolder() = QFileInfo(path).absolutePath();
    ShowStatus(QStringLiteral("数据已导出到文件：") + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    // The result of opening is ignored; a written workbook counts as exported even when no handler
    // opens it.
    openWorkbook(path);
    return true;
}
