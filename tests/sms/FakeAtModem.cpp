/*
 * Runs the fake AT modem script under python3, with a temporary folder holding its device link,
 * log and control file. It reads the JSON-lines log back as commands and decoded submit PDUs. The
 * constructor waits until the modem is up, control appends switches to the file, and the
 * destructor ends the process.
 */
#include "FakeAtModem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

FakeAtModem::FakeAtModem(const QStringList &options)
{
    QStringList args{QStringLiteral(TARVEL_FAKE_MODEM_SCRIPT),
                     QStringLiteral("--link"),
                     device(),
                     QStringLiteral("--log"),
                     m_dir.filePath(QStringLiteral("modem.log")),
                     QStringLiteral("--control"),
                     m_dir.filePath(QStringLiteral("control")),
                     QStringLiteral("--lifetime"),
                     QStringLiteral("900")};
    args += options;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"), args);
    // If the process does not start within 10 seconds, ready stays false.
    if (!m_process.waitForStarted(10000))
        return;
    QElapsedTimer clock;
    clock.start();
    // The modem counts as ready only once the device link exists and the log has an entry. This is
    // polled every 20 ms for up to 15 seconds while the process runs; otherwise ready stays false.
    while (clock.elapsed() < 15000 && m_process.state() == QProcess::Running) {
        if (QFileInfo::exists(device()) && !log().isEmpty()) {
            m_ready = true;
            return;
        }
        QThread::msleep(20);
    }
}

FakeAtModem::~FakeAtModem()
{
    // Asks the process to end, and kills it if it has not finished within 3 seconds.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString FakeAtModem::device() const
{
    return m_dir.filePath(QStringLiteral("ttyGSM0"));
}

void FakeAtModem::control(const QString &line)
{
    QFile f(m_dir.filePath(QStringLiteral("control")));
    if (f.open(QIODevice::Append))
        f.write(line.toUtf8() + '\n');
    f.close();
    // The modem reads the file when it changes, at least five times a second.
    QThread::msleep(400);
}

QVector<QJsonObject> FakeAtModem::log() const
{
    QVector<QJsonObject> entries;
    QFile f(m_dir.filePath(QStringLiteral("modem.log")));
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (!line.isEmpty())
            entries.append(QJsonDocument::fromJson(line).object());
    }
    return entries;
}

QStringList FakeAtModem::commands() const
{
    QStringList out;
    for (const QJsonObject &e : log()) {
        if (e.contains(QStringLiteral("cmd")))
            out << e.value(QStringLiteral("cmd")).toString();
    }
    return out;
}

QVector<SubmitPdu> FakeAtModem::pdus(bool acceptedOnly) const
{
    QVector<SubmitPdu> out;
    for (const QJsonObject &e : log()) {
        if (!e.contains(QStringLiteral("pdu")))
            continue;
        // With acceptedOnly, entries without a true accepted field are skipped.
        if (acceptedOnly && !e.value(QStringLiteral("accepted")).toBool())
            continue;
        out.append(SubmitPdu::decode(e.value(QStringLiteral("pdu")).toString()));
    }
    return out;
}
