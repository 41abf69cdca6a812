#pragma once
// frmCenterLog ("日志记录"): the centre log of a period, and the purge of old entries; the
// work is CenterAdmin's.
// Threading: user-interface thread only.
#include <QDialog>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

class frmCenterLog : public QDialog
{
    Q_OBJECT
public:
    explicit frmCenterLog(QWidget *parent = nullptr);

    QDateEdit *dtpFrom() const { return m_from; }
    QDateEdit *dtpTo() const { return m_to; }
    QTableWidget *grdLog() const { return m_grid; }
    QLabel *lblStatus() const { return m_status; }
    QPushButton *cmdRefresh() const { return m_refresh; }
    QPushButton *cmdPurge() const { return m_purge; }

    void fill();
    void cmdPurge_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void sizeColumns();
    QDateEdit *m_from, *m_to;
    QTableWidget *m_grid;
    QLabel *m_status;
    QPushButton *m_refresh, *m_purge, *m_exit;
};
