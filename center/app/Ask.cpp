#include "Ask.h"

#include "AppInfo.h"

#include <QMessageBox>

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
    QMessageBox::information(parent, titleOr(title), text);
}

bool Ask::question(QWidget *parent, const QString &text, const QString &title)
{
    if (handler())
        return handler()(Kind::Question, titleOr(title), text);
    return QMessageBox::question(parent, titleOr(title), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}
