#pragma once
// frmSetSiteVariable ("设置站点监测因子"): the variables the selected station measures,
// moved between two lists; the work is SiteVariableAdmin's.
// Threading: user-interface thread only.
#include <QDialog>

class QListWidget;
class QPushButton;

class frmSetSiteVariable : public QDialog
{
    Q_OBJECT
public:
    frmSetSiteVariable(const QString &siteName, QWidget *parent = nullptr);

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
    QString m_site;
    QListWidget *m_left, *m_right;
    QPushButton *m_add, *m_addAll, *m_remove, *m_removeAll, *m_exit;
};
