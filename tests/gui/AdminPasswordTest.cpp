/*
 * Checks that the administrator password dialog masks both entries and enables OK only when both
 * are filled, identical and made of characters it accepts. In that case password() returns the
 * text; otherwise it is empty. A hint appears only when both entries are filled but differ or hold
 * refused characters.
 */
#include "QtUserMessages.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{
TEST(AdminPasswordDialog, OkOnlyWhenBothEntriesAgree)
{
    // One row per case: the two entries, whether OK should be enabled and whether a hint text
    // should be shown.
    struct Case {
        const char *label;
        QString first, second;
        bool ok;
        bool mismatchHint;
    };
    const Case cases[] = {
        {"nothing typed", {}, {}, false, false},
        {"second still empty", QStringLiteral("Secret1"), {}, false, false},
        {"different", QStringLiteral("Secret1"), QStringLiteral("secret1"), false, true},
        {"same", QStringLiteral("Secret1"), QStringLiteral("Secret1"), true, false},
        {"blanks count", QStringLiteral("Secret1 "), QStringLiteral("Secret1"), false, true},
        // The password cipher keeps Western characters only: Chinese would be stored as "?".
        {"Chinese refused", QStringLiteral("密码12"), QStringLiteral("密码12"), false, true},
        {"accented letters kept", QStringLiteral("Größe1"), QStringLiteral("Größe1"), true, false},
    };
    // A fresh dialog per row, so text typed for one case never carries into the next.
    for (const Case &c : cases) {
        AdminPasswordDialog dialog;
        EXPECT_EQ(dialog.first()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.second()->echoMode(), QLineEdit::Password);
        dialog.first()->setText(c.first);
        dialog.second()->setText(c.second);
        EXPECT_EQ(dialog.okButton()->isEnabled(), c.ok) << c.label;
        EXPECT_EQ(!dialog.hint().isEmpty(), c.mismatchHint) << c.label;
        EXPECT_EQ(dialog.password(), c.ok ? c.first : QString()) << c.label;
    }
}
} // namespace
