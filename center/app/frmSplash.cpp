/*
 * Shows a fixed 480×280 borderless splash painted with a gradient, the icon, the title, the
 * caption and a database-connection notice. Call showCentred() to place and show it, then start();
 * the single-shot timer then emits finished() and closes the window.
 */
#include "frmSplash.h"

#include "AppInfo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

frmSplash::frmSplash(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(AppInfo::title());
    setFixedSize(480, 280);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        Q_EMIT finished();
        close();
    });
}

void frmSplash::showCentred()
{
    // When no screen is known, the window shows wherever it already stands.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    show();
}

void frmSplash::start(int delayMs)
{
    m_timer.start(delayMs);
}

void frmSplash::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(0x2B, 0x5C, 0xAA));
    sky.setColorAt(1, QColor(0x6F, 0xC3, 0xFF));
    p.fillRect(rect(), sky);
    p.drawPixmap(QRect(32, 40, 96, 96), QPixmap(QStringLiteral(":/icons/app.png")));
    p.setPen(Qt::white);
    QFont f = font();
    f.setPointSize(22);
    f.setBold(true);
    p.setFont(f);
    // The text column starts at x=140, right of the icon, which ends at x=128.
    p.drawText(QRect(140, 50, width() - 150, 50), Qt::AlignLeft | Qt::AlignVCenter, AppInfo::title());
    f.setPointSize(11);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(140, 100, width() - 150, 30), Qt::AlignLeft | Qt::AlignVCenter, AppInfo::caption());
    p.drawText(QRect(0, height() - 50, width(), 30), Qt::AlignCenter, QStringLiteral("正在连接数据库……"));
}
