#pragma once
// frmUserSite ("为用户分配监测站"): the stations an account may see, moved between two lists;
// the work is UserSiteAdmin's.
// Threading: user-interface thread only.
#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;

class frmUserSite : public QDialog
{
    Q_OBJECT
public:
    explicit frmUserSite(QWidget *parent = nullptr);

    QComboBox *cboUser() const { return m_users; }
    QListWidget *lstAvailable() const { return m_left; }
    QListWidget *lstChosen() const { return m_right; }
    QPushButton *cmdAdd() const { return m_add; }
    QPushButton *cmdAddAll() const { return m_addAll; }
    QPushButton *cmdRemove() const { return m_remove; }
    QPushButton *cmdRemoveAll() const { return m_removeAll; }

    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString user() const;
    QComboBox *m_users;
    QListWidget *m_left, *m_right;
    QPushButton *m_add, *m_addAll, *m_remove, *m_removeAll, *m_exit;
};
