/*
 * Loads Qt's Chinese translation once and keeps a static pointer, so later calls return true
 * without loading again.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool QtTranslations::installChinese()
{
    static QTranslator *translator = nullptr;
    if (translator)
        return true;
    // The application object must already exist; it owns the translator. A failed load deletes it,
    // so a later call can try again.
    auto *t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}
