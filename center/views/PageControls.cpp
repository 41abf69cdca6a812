/*
 * Shared builders for the view pages' widgets and their two dialogs. The save and print dialogs go
 * through hooks held in function-local statics. While a hook is empty the real Qt dialog runs, and
 * setSavePicture or setAskPrinter replaces it. dataKind and chooseDataKind rely on the button ids
 * that options assigns, from 0 to the caption count minus one.
 */
#include "PageControls.h"

#include "FlowLayout.h"

#include "ChartCanvas.h"
#include "Clock.h"
#include "StatusLog.h"
#include "UserMessages.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
// This hook stays empty until setSavePicture is called, and each caller checks it before use.
PageControls::SavePicture &savePicture()
{
    static PageControls::SavePicture ask;
    return ask;
}
PageControls::AskPrinter &askPrinter()
{
    static PageControls::AskPrinter ask;
    return ask;
}
} // namespace

namespace PageControls
{

QDateEdit *datePicker(const QString &name)
{
    auto *edit = new QDateEdit(Clock::now().date());
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

// The ids are those that options assigned: 0 is minute and 1 is hour. Any other id, including -1
// when no button is checked, gives Day.
HistoryView::Kind dataKind(const QButtonGroup *options)
{
    switch (options->checkedId()) {
    case 0:
        return HistoryView::Kind::Minute;
    case 1:
        return HistoryView::Kind::Hour;
    default:
        return HistoryView::Kind::Day;
    }
}

void chooseDataKind(QButtonGroup *options, HistoryView::Kind kind)
{
    // Maps Minute to button 0, Hour to 1 and Day to 2; the group must hold buttons with ids 0 to
    // 2.
    options->button(kind == HistoryView::Kind::Minute ? 0 : kind == HistoryView::Kind::Hour ? 1 : 2)->setChecked(true);
}

QTreeWidget *listBeside(QWidget *page, const QString &name, const QString &header, QVBoxLayout **column)
{
    auto *layout = new QHBoxLayout(page);
    auto *split = new QSplitter;
    layout->addWidget(split);
    auto *list = new QTreeWidget;
    list->setObjectName(name);
    list->setHeaderLabel(header);
    list->setRootIsDecorated(false);
    list->setMinimumWidth(150);
    split->addWidget(list);
    auto *right = new QWidget;
    *column = new QVBoxLayout(right);
    (*column)->setContentsMargins(0, 0, 0, 0);
    split->addWidget(right);
    // The right column takes all extra width when the splitter grows; the sizes give a starting
    // split of 160 to 1000 pixels.
    split->setStretchFactor(1, 1);
    split->setSizes({160, 1000});
    return list;
}

void fillList(QTreeWidget *list, const QStringList &names)
{
    // Clearing first means a repeated fill never duplicates entries.
    list->clear();
    for (const QString &name : names) {
        auto *item = new QTreeWidgetItem(list, {name});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
}

void tick(QTreeWidget *list, const QStringList &names)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list->topLevelItem(i);
        // Matching is on the whole text. Names absent from the list are ignored, and every other
        // entry is unticked.
        item->setCheckState(0, names.contains(item->text(0)) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList ticked(const QTreeWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->checkState(0) == Qt::Checked)
            names << list->topLevelItem(i)->text(0);
    return names;
}

QHBoxLayout *addGroup(FlowLayout *flow)
{
    auto *group = new QWidget;
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(group);
    return row;
}

QButtonGroup *options(QWidget *owner, QBoxLayout *layout, const QString &name, const QStringList &captions)
{
    auto *group = new QButtonGroup(owner);
    group->setObjectName(name);
    for (int i = 0; i < int(captions.size()); ++i) {
        auto *option = new QRadioButton(captions[i]);
        option->setObjectName(name + QString::number(i));
        group->addButton(option, i);
        layout->addWidget(option);
    }
    // Precondition: captions is not empty, since button 0 must exist.
    group->button(0)->setChecked(true);
    return group;
}

void setSavePicture(SavePicture ask)
{
    savePicture() = std::move(ask);
}

void setAskPrinter(AskPrinter ask)
{
    askPrinter() = std::move(ask);
}

void printChart(QWidget *parent, ChartCanvas *chart)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    // A set hook replaces the dialog entirely and alone decides whether printing goes ahead.
    const bool go = askPrinter() ? askPrinter()(parent, &printer) : [&] {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (go)
        chart->print(&printer);
}

void saveChart(QWidget *parent, ChartCanvas *chart, const QString &stationName)
{
    QString name = stationName + QStringLiteral("_") + Clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                   QStringLiteral(".png");
    // Characters a Windows file name cannot hold become underscores, so a station named A/B gives
    // A_B_ followed by the timestamp.
    for (QChar &c : name)
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    const QString proposed = QDir::home().filePath(name);
    const QString path = savePicture()
                             ? savePicture()(parent, proposed)
                             : QFileDialog::getSaveFileName(parent, QStringLiteral("保存图表"), proposed,
                                                            QStringLiteral("PNG 图片 (*.png);;PDF 文件 (*.pdf)"));
    // An empty path means the dialog or hook was cancelled, and nothing is written.
    if (path.isEmpty())
        return;
    QString error;
    if (!chart->saveAs(path, &error)) {
        // The failure text from saveAs is shown together with the path in native separators.
        UserMessages::current().information(error + QStringLiteral("：") + QDir::toNativeSeparators(path));
        return;
    }
    ShowStatus(QStringLiteral("图表已保存到文件：") + QDir::toNativeSeparators(path));
}
} // namespace PageControls
