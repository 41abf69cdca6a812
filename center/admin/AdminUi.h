#pragma once
// Small helpers the administration windows share.
// Threading: user-interface thread only.
#include <QListWidget>
#include <QScreen>
#include <QStringList>
#include <QWidget>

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
} // namespace AdminUi
