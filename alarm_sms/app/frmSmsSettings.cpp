/*
 * A dialog that edits ModemSettings. The constructor fills the port, speed and service-centre
 * fields from the given settings; settings() reads them back into a fresh value, and the caller
 * decides after exec whether to keep it.
 */
#include "frmSmsSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

frmSmsSettings::frmSmsSettings(const ModemSettings &settings, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("短信设置"));
    auto *form = new QFormLayout(this);

    m_port = new QComboBox;
    m_port->setEditable(true);
    m_port->addItems(serialPorts());
    // The port combo is editable, so a saved port that is not in the detected list still shows and
    // can be kept.
    m_port->setCurrentText(settings.port);
    form->addRow(QStringLiteral("串口:"), m_port);

    m_speed = new QComboBox;
    for (int speed : ModemSettings::speeds())
        m_speed->addItem(QString::number(speed), speed);
    // findData returns -1 for a saved speed that is not in speeds(); qMax then selects the first
    // entry.
    m_speed->setCurrentIndex(qMax(0, m_speed->findData(settings.speed)));
    form->addRow(QStringLiteral("速率:"), m_speed);

    m_serviceCentre = new QLineEdit(settings.serviceCentre);
    m_serviceCentre->setPlaceholderText(QStringLiteral("留空则使用SIM卡中的号码"));
    // An optional leading "+" followed by up to 20 digits; an empty field is also accepted, e.g.
    // "+123" passes while "12-3" does not.
    m_serviceCentre->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\+?[0-9]{0,20}")), m_serviceCentre));
    form->addRow(QStringLiteral("短信中心号码:"), m_serviceCentre);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    setMinimumWidth(360);
}

ModemSettings frmSmsSettings::settings() const
{
    ModemSettings s;
    s.port = m_port->currentText().trimmed();
    // The speed comes from the item's data, not its caption.
    s.speed = m_speed->currentData().toInt();
    s.serviceCentre = m_serviceCentre->text().trimmed();
    return s;
}

QStringList frmSmsSettings::serialPorts()
{
    QStringList ports;
    const QDir dev(QStringLiteral("/dev"));
    // Ports are listed USB first, then ACM, then ttyS, each group sorted by name.
    for (const QString &pattern : {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")}) {
        // QDir::System is needed because device nodes are not regular files.
        const QStringList found = dev.entryList({pattern}, QDir::System | QDir::Files, QDir::Name);
        for (const QString &name : found)
            ports << dev.filePath(name);
    }
    // Dozens of ttyS ports exist on most machines; the first few are the usual ones.
    QStringList shown;
    int serial = 0;
    for (const QString &p : ports) {
        // The counter advances only for ttyS paths (short-circuit), so only the first four ttyS
        // entries in list order are kept.
        if (p.contains(QLatin1String("ttyS")) && ++serial > 4)
            continue;
        shown << p;
    }
    return shown;
}
