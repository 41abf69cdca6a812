/*
 * A fixed 18 by 18 round lamp that schedules a repaint only when its colour actually changes.
 */
#include "RunLamp.h"

#include <QPainter>

RunLamp::RunLamp(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shpRunStatus"));
    setFixedSize(sizeHint());
}

void RunLamp::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void RunLamp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(m_color);
    // The uneven inset keeps the one-pixel outline inside the widget.
    p.drawEllipse(rect().adjusted(1, 1, -2, -2));
}
