// Qt's standard dialogs speak Chinese, and a message box is as wide as its whole title.
#include "AppInfo.h"
#include "Ask.h"
#include "QtTranslations.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace
{
TEST(Dialogs, StandardButtonsSpeakChinese)
{
    // Fails outright when the Qt base translation catalogue cannot be loaded, since the button
    // texts below come from it.
    ASSERT_TRUE(QtTranslations::installChinese()) << "qtbase_zh_CN is not installed (qt6-translations-l10n)";
    std::unique_ptr<QMessageBox> question(
        Ask::makeBox(nullptr, Ask::Kind::Question, QStringLiteral("真的退出程序吗？")));
    // startsWith rather than equality leaves room for anything Qt appends after the translated
    // word.
    EXPECT_TRUE(question->button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
    EXPECT_TRUE(question->button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));
    std::unique_ptr<QMessageBox> info(Ask::makeBox(nullptr, Ask::Kind::Information, QStringLiteral("好")));
    EXPECT_EQ(info->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

TEST(Dialogs, AMessageBoxIsAsWideAsItsTitle)
{
    std::unique_ptr<QMessageBox> box(Ask::makeBox(nullptr, Ask::Kind::Information, QStringLiteral("好")));
    EXPECT_EQ(box->windowTitle(), AppInfo::title());
    QFont bold = box->font();
    bold.setBold(true);
    // The bold font stands in for a title drawn bold; the box must exceed that width by more than
    // 100 pixels even though its own text is a single character.
    EXPECT_GT(box->sizeHint().width(), QFontMetrics(bold).horizontalAdvance(AppInfo::title()) + 100);
}
#ifdef MONITOR_CENTER_EXE
// A server without a graphical display still gets --help and --version.
TEST(Program, HelpAndVersionNeedNoDisplay)
{
    // Each option runs in its own process with every display variable removed, so passing shows
    // the option works without a graphical platform. It must exit normally with code 0 within 10
    // seconds and print the caption.
    for (const char *option : {"--version", "--help"}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(MONITOR_CENTER_EXE), {QString::fromLatin1(option)});
        ASSERT_TRUE(p.waitForFinished(10000)) << option;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << option;
        EXPECT_EQ(p.exitCode(), 0) << option;
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(AppInfo::caption())) << option;
    }
}
#endif
} // namespace
