/*
 * Declares the dialog for monitoring-variable definitions. Its accessors expose each widget,
 * choose fills the form from a list row, and cmdSave_Click saves the form and reports in
 * lblStatus.
 */
#pragma once
// frmSetVariable ("设置监测参数"): the definitions of the monitoring variables; the work is
// VariableAdmin's. Variables are neither added nor deleted here.
// Threading: user-interface thread only.
#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class frmSetVariable : public QDialog
{
    Q_OBJECT
public:
    explicit frmSetVariable(QWidget *parent = nullptr);

    QListWidget *lstVariable() const { return m_list; }
    QLabel *lblStatus() const { return m_status; }
    QLineEdit *txtId() const { return m_id; }
    QLineEdit *txtName() const { return m_name; }
    QRadioButton *optWaterQuality() const { return m_water; }
    QRadioButton *optAuxiliary() const { return m_aux; }
    QLineEdit *txtUnit() const { return m_unit; }
    QLineEdit *txtHighLimit() const { return m_high; }
    QLineEdit *txtLowLimit() const { return m_low; }
    QLineEdit *txtDecimalDigit() const { return m_digits; }
    QPushButton *cmdSave() const { return m_save; }

    // row is an index into lstVariable, as sent by its currentRowChanged signal.
    void choose(int row);
    void cmdSave_Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QListWidget *m_list;
    QLabel *m_status;
    QLineEdit *m_id, *m_name, *m_unit, *m_high, *m_low, *m_digits;
    QRadioButton *m_water, *m_aux;
    // m_exit has no accessor.
    QPushButton *m_save, *m_exit;
};
