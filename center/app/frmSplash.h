#pragma once
// The splash window: one picture, borderless, centred, shown while the database opens; it hands
// over to the login after 2 s.
// Threading: user-interface thread only.
#include <QTimer>
#include <QWidget>

class frmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit frmSplash(QWidget *parent = nullptr);
    void showCentred();
    // Starts the timer after which finished() is emitted and the window closes.
    void start(int delayMs = 2000);

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
};
