/*
 * Edits the definitions of the listed monitoring variables. The list is filled once from
 * VariableAdmin::listEntries. Choosing a row asks VariableAdmin::choose for that entry's form and
 * copies it into the fields. Save packs the fields into a VariableForm for VariableAdmin::save,
 * shows its message, and renames the current list item when the form was stored.
 */
#include "frmSetVariable.h"

#include "AdminUi.h"
#include "Ask.h"
#include "VariableAdmin.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

frmSetVariable::frmSetVariable(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSetVariable"));
    setWindowTitle(QStringLiteral("设置监测参数"));
    setModal(true);

    auto *listFrame = new QGroupBox(QStringLiteral("参数列表"));
    auto *listLayout = new QVBoxLayout(listFrame);
    listLayout->addWidget(new QLabel(QStringLiteral("选择参数:")));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("lstVariable"));
    m_list->addItems(VariableAdmin::listEntries());
    listLayout->addWidget(m_list, 1);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);
    listLayout->addWidget(m_status);

    auto *props = new QGroupBox(QStringLiteral("参数属性"));
    auto *grid = new QGridLayout(props);
    m_id = new QLineEdit;
    m_id->setObjectName(QStringLiteral("txtId"));
    // The id only arrives through choose and goes back unchanged in the saved form.
    m_id->setReadOnly(true);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("txtName"));
    m_water = new QRadioButton(QStringLiteral("水质参数"));
    m_water->setObjectName(QStringLiteral("optWaterQuality"));
    m_aux = new QRadioButton(QStringLiteral("辅助参数"));
    m_aux->setObjectName(QStringLiteral("optAuxiliary"));
    // The group makes the two radio buttons exclusive and is owned by the dialog.
    auto *types = new QButtonGroup(this);
    types->addButton(m_water);
    types->addButton(m_aux);
    m_water->setChecked(true);
    m_unit = new QLineEdit;
    m_unit->setObjectName(QStringLiteral("txtUnit"));
    m_high = new QLineEdit;
    m_high->setObjectName(QStringLiteral("txtHighLimit"));
    m_low = new QLineEdit;
    m_low->setObjectName(QStringLiteral("txtLowLimit"));
    // Two decimal places is the default before any variable is chosen.
    m_digits = new QLineEdit(QStringLiteral("2"));
    m_digits->setObjectName(QStringLiteral("txtDecimalDigit"));
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(m_water);
    typeRow->addWidget(m_aux);
    typeRow->addStretch();
    // r counts grid rows; the type row and both notes have no label and sit in column 1 only.
    int r = 0;
    grid->addWidget(new QLabel(QStringLiteral("编号:")), r, 0);
    grid->addWidget(m_id, r++, 1);
    grid->addWidget(new QLabel(QStringLiteral("名称:")), r, 0);
    grid->addWidget(m_name, r++, 1);
    grid->addLayout(typeRow, r++, 1);
    grid->addWidget(new QLabel(QStringLiteral("单位:")), r, 0);
    grid->addWidget(m_unit, r++, 1);
    grid->addWidget(new QLabel(QStringLiteral("上限:")), r, 0);
    grid->addWidget(m_high, r++, 1);
    grid->addWidget(new QLabel(QStringLiteral("注:设置为0表示无上限。")), r++, 1);
    grid->addWidget(new QLabel(QStringLiteral("下限:")), r, 0);
    grid->addWidget(m_low, r++, 1);
    grid->addWidget(new QLabel(QStringLiteral("注:设置为0表示无下限。")), r++, 1);
    grid->addWidget(new QLabel(QStringLiteral("小数位数:")), r, 0);
    grid->addWidget(m_digits, r++, 1);
    // The empty row after the last field takes the spare height, so the fields stay at the top.
    grid->setRowStretch(r, 1);

    m_save = new QPushButton(QStringLiteral(" 保存"));
    m_save->setObjectName(QStringLiteral("cmdSave"));
    m_exit = new QPushButton(QStringLiteral(" 退出"));
    m_exit->setObjectName(QStringLiteral("cmdExit"));
    // With neither button auto-default, Enter in a field presses neither button.
    m_save->setAutoDefault(false);
    m_exit->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_exit);

    auto *top = new QHBoxLayout;
    top->addWidget(listFrame, 1);
    top->addWidget(props, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    resize(620, 420);

    connect(m_list, &QListWidget::currentRowChanged, this, &frmSetVariable::choose);
    connect(m_save, &QPushButton::clicked, this, &frmSetVariable::cmdSave_Click);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::close);
}

void frmSetVariable::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    AdminUi::centre(this);
}

void frmSetVariable::choose(int row)
{
    // currentRowChanged can send -1 when there is no current row, which is ignored.
    if (row < 0 || row >= m_list->count())
        return;
    const VariableAdmin::Chosen c = VariableAdmin::choose(m_list->item(row)->text());
    // When the entry is not found, only the message is shown and the fields keep their previous
    // values.
    if (!c.found) {
        Ask::information(this, c.message);
        return;
    }
    m_id->setText(c.form.id);
    m_name->setText(c.form.name);
    (c.form.waterQuality ? m_water : m_aux)->setChecked(true);
    m_unit->setText(c.form.unit);
    m_high->setText(c.form.highLimit);
    m_low->setText(c.form.lowLimit);
    m_digits->setText(c.form.decimalDigit);
}

void frmSetVariable::cmdSave_Click()
{
    VariableForm f;
    f.id = m_id->text();
    f.name = m_name->text();
    // Only the water-quality button is read; the group guarantees that false means auxiliary.
    f.waterQuality = m_water->isChecked();
    f.unit = m_unit->text();
    f.highLimit = m_high->text();
    f.lowLimit = m_low->text();
    f.decimalDigit = m_digits->text();
    const VariableAdmin::Saved s = VariableAdmin::save(f);
    // A failed check shows its message in a box and leaves both the status label and the list
    // untouched.
    if (!s.checked) {
        Ask::information(this, s.message);
        return;
    }
    // A checked save always updates the status, but the item is renamed only if it was also
    // stored, as id, '*', name: id "01" and name "pH" give "01*pH".
    m_status->setText(s.message);
    // The list shows the name as saved.
    if (QListWidgetItem *item = m_list->currentItem(); item && s.stored)
        item->setText(f.id + QLatin1Char('*') + f.name);
}
