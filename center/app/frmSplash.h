#pragma once
// The splash window: one picture, borderless, centred; it opens the database and hands over
// to the login after 2 s.
// Threading: user-interface thread only.
#include <QTimer>
#include <QWidget>

class frmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit frmSplash(QWidget *parent = nullptr);
    // Opens the database and starts the 2 s timer; false when the database cannot be opened.
    bool start(int delayMs = 2000);

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
};
