#pragma once
// shpRunStatus: the round run-status lamp of the selected station.
// Threading: user-interface thread only.
#include <QColor>
#include <QWidget>

class RunLamp : public QWidget
{
    Q_OBJECT
public:
    explicit RunLamp(QWidget *parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = Qt::black;
};
