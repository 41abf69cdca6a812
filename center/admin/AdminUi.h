#pragma once
// Small helpers the administration windows share.
// Threading: user-interface thread only.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <functional>

class QDialog;

namespace AdminUi
{
// Puts a window in the middle of its screen.
inline void centre(QWidget *w)
{
    if (QScreen *screen = w->screen())
        w->move(screen->availableGeometry().center() - w->rect().center());
}

// Fills a list with check boxes: (text, data) pairs.
template <typename Entries, typename Text, typename Data>
void fillChecked(QListWidget *list, const Entries &entries, Text text, Data data)
{
    list->clear();
    for (const auto &e : entries) {
        auto *item = new QListWidgetItem(text(e), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, data(e));
    }
}

// The data of the checked entries (or of all of them).
inline QStringList entryData(const QListWidget *list, bool checkedOnly)
{
    QStringList values;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *item = list->item(i);
        if (!checkedOnly || item->checkState() == Qt::Checked)
            values << item->data(Qt::UserRole).toString();
    }
    return values;
}
// A button of the administration windows: its text, tool tip and object name.
QPushButton *button(const char *text, const char *tip, const char *name);

// Two lists with check boxes and the four buttons that move entries between them (">", ">>",
// "<", "<<"), and an exit button, as the station-variable and user-station windows have.
// `add` and `remove` receive the data of the entries a button moves; `refresh` fills the
// lists anew afterwards.
struct MoveLists {
    QListWidget *left = nullptr, *right = nullptr;
    QPushButton *add = nullptr, *addAll = nullptr, *remove = nullptr, *removeAll = nullptr, *exit = nullptr;
    QGridLayout *grid = nullptr;   // captions, the two lists and the buttons between them
    QHBoxLayout *bottom = nullptr; // the exit button on the right
};
MoveLists makeMoveLists(QDialog *dialog, const QString &leftCaption, const QString &rightCaption, const char *exitText,
                        const std::function<void(const QStringList &)> &add,
                        const std::function<void(const QStringList &)> &remove, const std::function<void()> &refresh);
} // namespace AdminUi
