#pragma once
// "短信设置": the modem's serial port, speed and service-centre number.
// Threading: user-interface thread only.
#include "ModemSettings.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

class frmSmsSettings : public QDialog
{
    Q_OBJECT
public:
    explicit frmSmsSettings(const ModemSettings &settings, QWidget *parent = nullptr);
    ModemSettings settings() const;

    QComboBox *port() const { return m_port; }
    QComboBox *speed() const { return m_speed; }
    QLineEdit *serviceCentre() const { return m_serviceCentre; }

    // The serial ports found on this machine, for the choice (any other can be typed).
    static QStringList serialPorts();

private:
    QComboBox *m_port = nullptr;
    QComboBox *m_speed = nullptr;
    QLineEdit *m_serviceCentre = nullptr;
};
