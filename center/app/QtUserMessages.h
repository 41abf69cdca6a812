#pragma once
// UserMessages of the desktop program: message boxes through Ask, and a dialog for the
// administrator's first password of a new database.
// Threading: user-interface thread only.
#include "UserMessages.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the first password twice, without echo; OK only when both are the same.
class AdminPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AdminPasswordDialog(QWidget *parent = nullptr);
    QLineEdit *first() const { return m_first; }
    QLineEdit *second() const { return m_second; }
    QPushButton *okButton() const { return m_ok; }
    QString hint() const;
    QString password() const;

private:
    void check();
    QLineEdit *m_first = nullptr;
    QLineEdit *m_second = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_ok = nullptr;
};

class QtUserMessages final : public UserMessages
{
public:
    void information(const QString &text) override;
    QString askNewAdminPassword() override;
};
