#pragma once
// One running copy of a program per configuration file, and the way to speak to it: a lock
// file held for the copy's whole life and a local socket, readable by the same user only, on
// which the copy takes one-line requests ("show", "quit"). The copy that asked to end keeps
// its connection until the copy has ended, so the asker can wait for that.
// Threading: the thread that created it; requests arrive through its event loop.
#include <QByteArray>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    // The channel of `program` for the configuration file it runs with.
    static QString nameFor(const QString &program, const QString &configFile);

    explicit InstanceChannel(const QString &name, QObject *parent = nullptr);
    ~InstanceChannel() override;
    QString name() const { return m_name; }

    // Takes the lock and listens; false when another copy holds the channel.
    bool claim();
    bool claimed() const { return m_server != nullptr; }

    // Sends one request to the running copy. False when no copy took it within the time.
    static bool request(const QString &name, const QByteArray &request, int timeoutMs = 2000);
    // Asks the running copy to end and waits, dispatching events, until it has ended or the
    // time is up. True when no copy is running any more.
    static bool requestQuitAndWait(const QString &name, int timeoutMs);

Q_SIGNALS:
    void showRequested();
    void quitRequested();

private:
    void onConnection();
    void onReadable(QLocalSocket *socket);

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
