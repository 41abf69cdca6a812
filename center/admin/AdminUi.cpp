/*
 * Builds the buttons and the two-list mover the administration windows share. makeMoveLists
 * creates the widgets without a parent and arranges them in a grid and a bottom row. The caller
 * places those layouts, which gives the widgets their parent. Each move button passes the data of
 * the entries it moves to a callback and then calls refresh.
 */
#include "AdminUi.h"

#include <QDialog>
#include <QLabel>

QPushButton *AdminUi::button(const char *text, const char *tip, const char *name)
{
    auto *b = new QPushButton(QString::fromUtf8(text));
    b->setToolTip(QString::fromUtf8(tip));
    b->setObjectName(QString::fromLatin1(name));
    // Without this, a focused button would become the dialog's default button for Enter.
    b->setAutoDefault(false);
    return b;
}

AdminUi::MoveLists AdminUi::makeMoveLists(QDialog *dialog, const QString &leftCaption, const QString &rightCaption,
                                          const char *exitText, const std::function<void(const QStringList &)> &add,
                                          const std::function<void(const QStringList &)> &remove,
                                          const std::function<void()> &refresh)
{
    MoveLists m;
    m.left = new QListWidget;
    m.left->setObjectName(QStringLiteral("lstAvailable"));
    m.right = new QListWidget;
    m.right->setObjectName(QStringLiteral("lstChosen"));
    m.add = button(">", "点击添加左边栏中选中参数", "cmdAdd");
    m.addAll = button(">>", "添加左边栏中全部参数", "cmdAddAll");
    m.remove = button("<", "点击删除右边栏中选中参数", "cmdRemove");
    m.removeAll = button("<<", "删除右边栏中全部参数", "cmdRemoveAll");
    // The exit button gets no tool tip.
    m.exit = button(exitText, "", "cmdExit");

    auto *middle = new QVBoxLayout;
    middle->addStretch();
    for (QPushButton *b : {m.add, m.addAll, m.remove, m.removeAll})
        middle->addWidget(b);
    middle->addStretch();
    // Row 0 holds the captions in columns 0 and 2; row 1 holds the left list, the buttons and the
    // right list.
    m.grid = new QGridLayout;
    m.grid->addWidget(new QLabel(leftCaption), 0, 0);
    m.grid->addWidget(new QLabel(rightCaption), 0, 2);
    m.grid->addWidget(m.left, 1, 0);
    m.grid->addLayout(middle, 1, 1);
    m.grid->addWidget(m.right, 1, 2);
    m.bottom = new QHBoxLayout;
    m.bottom->addStretch();
    m.bottom->addWidget(m.exit);

    // Each button moves the checked entries (or all of them) and shows the lists anew.
    const auto moving = [refresh](const std::function<void(const QStringList &)> &move, QListWidget *from,
                                  bool checkedOnly) {
        return [move, from, checkedOnly, refresh] {
            move(entryData(from, checkedOnly));
            refresh();
        };
    };
    // With the dialog as context, these connections end when the dialog is destroyed.
    QObject::connect(m.add, &QPushButton::clicked, dialog, moving(add, m.left, true));
    QObject::connect(m.addAll, &QPushButton::clicked, dialog, moving(add, m.left, false));
    QObject::connect(m.remove, &QPushButton::clicked, dialog, moving(remove, m.right, true));
    QObject::connect(m.removeAll, &QPushButton::clicked, dialog, moving(remove, m.right, false));
    QObject::connect(m.exit, &QPushButton::clicked, dialog, &QDialog::close);
    return m;
}
