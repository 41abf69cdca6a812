#pragma once
// The centre's service mode as a child process: started with its dbconfig.sys and the
// service password in its environment, its status lines read and counted on a thread of
// their own, its CPU time and memory read from /proc, stopped with SIGTERM.
// Threading: start, stop and the /proc readers on one thread; the counters from any thread.
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

class ServiceProcess
{
public:
    ServiceProcess() = default;
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // Starts `exe --service --config <config> --port 0` and waits (at most timeoutMs) for the
    // line that names the port. The password goes into the child's environment only.
    bool start(const QString &exe, const QString &config, const QByteArray &password, int timeoutMs, QString *error);
    // SIGTERM, then SIGKILL after timeoutMs. Returns the exit status text.
    QString stop(int timeoutMs = 15000);
    bool running();
    pid_t pid() const { return m_pid; }
    quint16 port() const { return m_port.load(); }

    // utime + stime of the process in seconds, -1 when unreadable.
    double cpuSeconds() const;
    // VmRSS and VmHWM in kB, -1 when unreadable.
    long rssKb() const;
    long peakRssKb() const;
    // Open file descriptors of the process (each accepted station holds one), -1 when unreadable.
    int openFiles() const;

    struct Counts {
        long long lines = 0;
        long long accepted = 0;     // "接受子站"
        long long realTime = 0;     // "有实时数据上传"
        long long duplicates = 0;   // "已存在"
        long long badLength = 0;    // "数据长度不符合"
        long long badCrc = 0;       // "CRC校验错误"
        long long badFrame = 0;     // "包头不正确" / "包尾不正确"
        long long unregistered = 0; // "尚未在系统中登记"
        long long multiple = 0;     // "同时收到多组数据。": reads that brought several packets
    };
    Counts counts() const;
    // Steady-clock time at which the accepted-line count reached n (zero time when not yet).
    std::chrono::steady_clock::time_point acceptedAt(long long n) const;
    void resetAcceptMark(long long n);
    QStringList lastLines() const;

private:
    void readLoop(int fd);
    // Counts one line; m_mutex held.
    void handleLine(QByteArrayView line);

    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
    std::thread m_reader;
    std::atomic<quint16> m_port{0};
    mutable std::mutex m_mutex;
    Counts m_counts;
    long long m_acceptMark = 0;
    std::chrono::steady_clock::time_point m_acceptMarkTime{};
    std::array<QByteArray, 30> m_last; // the last lines, oldest at m_lastNext
    size_t m_lastNext = 0;
};
