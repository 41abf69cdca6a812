/*
 * Adds a station or shows and modifies one, depending on the edit mode given at construction. The
 * constructor builds the form, asks SiteAdmin for the opening form, name, caption and message, and
 * shows them. Save reads the widgets into a SiteForm through form(); show() is its inverse. The
 * SiteForm goes to SiteAdmin's add or modify, and the result is written back to the message label
 * and the fields.
 */
#include "frmSite.h"

#include "AdminUi.h"
#include "Ask.h"
#include "Session.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Each line edit gets an object name, so it can be found by name.
QLineEdit *box(const char *name)
{
    auto *e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    return e;
}
} // namespace

// m_admin is built from the caller's station list and callback; m_mode 0 means add, and any other
// value means modify.
frmSite::frmSite(SiteList &sites, int siteEditMode, std::function<void()> stationsEdited, QWidget *parent)
    : QDialog(parent), m_admin(sites, std::move(stationsEdited)), m_mode(siteEditMode)
{
    setObjectName(QStringLiteral("frmSite"));
    setWindowTitle(QStringLiteral("添加/修改站点"));
    setModal(true);

    m_name = box("txtSiteName");
    m_sid = box("txtSid");
    m_province = box("txtProvince");
    m_liuyu = box("txtLiuyu");
    m_location = box("txtLocation");
    m_city = box("txtCity");
    m_river = box("txtRiver");
    m_tuoguan = box("txtTuoguan");
    m_password = box("txtPassword");
    m_sms = box("txtSmsNumber");
    // The SID field accepts at most 64 characters.
    m_sid->setMaxLength(64);
    m_description = new QPlainTextEdit;
    m_description->setObjectName(QStringLiteral("txtDescription"));
    m_description->setFixedHeight(70);
    m_lake = new QCheckBox(QStringLiteral("湖、库区"));
    m_lake->setObjectName(QStringLiteral("chkIsLake"));

    auto *props = new QGroupBox(QStringLiteral("基站属性"));
    auto *grid = new QGridLayout(props);
    // The table fixes the order of the grid rows; its labels are UTF-8 literals, hence fromUtf8.
    const struct {
        const char *label;
        QWidget *field;
    } rows[] = {{"站点名称:", m_name}, {"地址码(SID):", m_sid}, {"密码:", m_password},
                {"省份:", m_province}, {"城市:", m_city},       {"流域:", m_liuyu},
                {"河流:", m_river},    {"地址:", m_location},   {"托管站:", m_tuoguan}};
    int r = 0;
    for (const auto &row : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(row.label)), r, 0);
        grid->addWidget(row.field, r++, 1);
    }
    // Aligned to the top, so the label stays level with the first line of the taller description
    // box.
    grid->addWidget(new QLabel(QStringLiteral("描述:")), r, 0, Qt::AlignTop);
    grid->addWidget(m_description, r++, 1);
    grid->addWidget(m_lake, r++, 1);

    auto *sms = new QGroupBox(QStringLiteral("短信报警号码"));
    auto *smsLayout = new QVBoxLayout(sms);
    smsLayout->addWidget(m_sms);
    smsLayout->addWidget(new QLabel(QStringLiteral("(多于1个时用#隔开)")));

    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_save = new QPushButton(QStringLiteral(" 保存"));
    m_save->setObjectName(QStringLiteral("cmdSave"));
    m_exit = new QPushButton(QStringLiteral(" 退出"));
    m_exit->setObjectName(QStringLiteral("cmdExit"));
    m_save->setAutoDefault(false);
    m_exit->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_message, 1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_exit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(props);
    layout->addWidget(sms);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(m_save, &QPushButton::clicked, this, &frmSite::cmdSave_Click);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::close);

    // Only the communication instance's level changes stations; others look.
    m_save->setVisible(Session::current().CurrentUserLevel == 1);

    // Adding opens through the static openForAdd; modifying asks the admin object, which knows the
    // selected station.
    const SiteAdmin::Opening o = m_mode == 0 ? SiteAdmin::openForAdd() : m_admin.openForModify();
    show(o.form);
    // The name as stored is kept, so a later modify can tell whether the name was changed.
    m_storedName = o.storedName;
    // An empty caption keeps the default title.
    if (!o.caption.isEmpty())
        setWindowTitle(o.caption);
    m_message->setText(o.message);
    m_name->setFocus();
}

void frmSite::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    AdminUi::centre(this);
    // Focus is set again here because the focus given in the constructor does not hold until the
    // window shows.
    m_name->setFocus();
}

SiteForm frmSite::form() const
{
    SiteForm f;
    f.fields.siteName = m_name->text();
    f.fields.sid = m_sid->text();
    f.fields.province = m_province->text();
    f.fields.liuyu = m_liuyu->text();
    f.fields.location = m_location->text();
    f.fields.city = m_city->text();
    f.fields.river = m_river->text();
    f.fields.tuoguan = m_tuoguan->text();
    f.fields.description = m_description->toPlainText();
    f.fields.password = m_password->text();
    f.smsNumber = m_sms->text();
    f.isLake = m_lake->isChecked();
    return f;
}

void frmSite::show(const SiteForm &f)
{
    m_name->setText(f.fields.siteName);
    m_sid->setText(f.fields.sid);
    m_province->setText(f.fields.province);
    m_liuyu->setText(f.fields.liuyu);
    m_location->setText(f.fields.location);
    m_city->setText(f.fields.city);
    m_river->setText(f.fields.river);
    m_tuoguan->setText(f.fields.tuoguan);
    m_description->setPlainText(f.fields.description);
    m_password->setText(f.fields.password);
    m_sms->setText(f.smsNumber);
    m_lake->setChecked(f.isLake);
}

// Each mode calls SiteAdmin exactly once, and the message label always shows the outcome's
// message.
void frmSite::cmdSave_Click()
{
    if (m_mode == 0) {
        const SiteAdmin::Outcome out = m_admin.add(form());
        m_message->setText(out.message);
        // When the add fails or clearForNext is false, the fields keep their text so the user can
        // correct them.
        if (out.clearForNext) {
            // Description, numbers and the lake box stay for the next station.
            for (QLineEdit *e :
                 {m_name, m_password, m_sid, m_province, m_liuyu, m_location, m_city, m_river, m_tuoguan})
                e->clear();
            m_name->setFocus();
        }
        return;
    }
    // Modify may ask a yes/no question through Ask; afterwards the name field always takes
    // out.nameField, whatever the answer.
    const SiteAdmin::Outcome out =
        m_admin.modify(form(), m_storedName, [this](const QString &text) { return Ask::question(this, text); });
    m_name->setText(out.nameField);
    m_message->setText(out.message);
}
