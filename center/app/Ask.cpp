#include "Ask.h"

#include "AppInfo.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <memory>

namespace
{
Ask::Handler &handler()
{
    static Ask::Handler h;
    return h;
}
QString titleOr(const QString &title)
{
    return title.isEmpty() ? AppInfo::title() : title;
}
} // namespace

QMessageBox *Ask::makeBox(QWidget *parent, Kind kind, const QString &text, const QString &title)
{
    auto *box =
        new QMessageBox(kind == Kind::Question ? QMessageBox::Question : QMessageBox::Information, titleOr(title), text,
                        kind == Kind::Question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    if (kind == Kind::Question)
        box->setDefaultButton(QMessageBox::No);
    // A short text makes a box narrower than its title, which the window manager then cuts
    // ("水质… 心站"): the box is made at least as wide as the whole title and the title bar's
    // buttons need.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        QFont titleFont = box->font();
        titleFont.setBold(true);
        const int width = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 160;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    return box;
}

void Ask::setHandler(Handler h)
{
    handler() = std::move(h);
}

void Ask::information(QWidget *parent, const QString &text, const QString &title)
{
    if (handler()) {
        handler()(Kind::Information, titleOr(title), text);
        return;
    }
    std::unique_ptr<QMessageBox> box(makeBox(parent, Kind::Information, text, title));
    box->exec();
}

bool Ask::question(QWidget *parent, const QString &text, const QString &title)
{
    if (handler())
        return handler()(Kind::Question, titleOr(title), text);
    std::unique_ptr<QMessageBox> box(makeBox(parent, Kind::Question, text, title));
    return box->exec() == QMessageBox::Yes;
}
