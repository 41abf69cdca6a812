/*
 * Runs the centre in service mode as a child process and watches it. start forks and execs the
 * service with its stdout and stderr on a pipe, and a reader thread splits that output into lines,
 * counts them by their markers and takes the listening port from one of them. start waits for that
 * port; stop sends SIGTERM, then SIGKILL, reaps the child and joins the reader, which ends at the
 * pipe's end of file. The counts, the accept mark and the tail of lines are shared with the reader
 * under m_mutex, and the port through an atomic; the /proc readers find the child by its pid.
 */
#include "ServiceProcess.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

ServiceProcess::~ServiceProcess()
{
    // After an earlier stop m_pid is -1, and this call does nothing.
    stop(5000);
}

bool ServiceProcess::start(const QString &exe, const QString &config, const QByteArray &password, int timeoutMs,
                           QString *error)
{
    const QByteArray exeBytes = QFile::encodeName(exe);
    const QByteArray configBytes = QFile::encodeName(config);
    // --port 0 leaves the choice of port to the service; the port is learnt from its listening
    // line.
    std::vector<QByteArray> args{exeBytes, "--service", "--config", configBytes, "--port", "0"};
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment of this process, the service password added (never on the command line).
    std::vector<QByteArray> env;
    // Inherited TARVEL_SERVICE_PASSWORD and TARVEL_DBCONFIG entries are left out, so the child
    // gets only the password given here and the config named by --config.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "TARVEL_SERVICE_PASSWORD=", 24) != 0 && std::strncmp(*e, "TARVEL_DBCONFIG=", 16) != 0)
            env.emplace_back(*e);
    env.push_back("TARVEL_SERVICE_PASSWORD=" + password);
    std::vector<char *> envp;
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    // O_CLOEXEC keeps both ends out of the executed service; dup2 gives the child the write end as
    // stdout and stderr without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = QStringLiteral("pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = QStringLiteral("fork: ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The service ends with the benchmark, whatever happens to the benchmark.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before PR_SET_PDEATHSIG took effect, the signal would never come, so
        // the child exits at once; the parent's pid is taken before fork for this check.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // m_reaped is reset so that running polls the new child.
    m_pid = pid;
    m_reaped = false;
    // The reader owns the read end and closes it at end of file.
    m_reader = std::thread([this, fd = fds[0]] { readLoop(fd); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 20 ms. It succeeds as soon as handleLine has stored a port and fails when the
    // child exits first, in which case the exit status and the last lines go into the error.
    while (std::chrono::steady_clock::now() < deadline) {
        if (m_port.load() != 0)
            return true;
        if (!running()) {
            *error = QStringLiteral("the service ended before listening: ") + stop(0) + QStringLiteral("\n") +
                     lastLines().join(QLatin1Char('\n'));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = QStringLiteral("no listening line within %1 ms:\n").arg(timeoutMs) + lastLines().join(QLatin1Char('\n'));
    // With no port in time, the child is stopped so it does not outlive a failed start.
    stop(5000);
    return false;
}

bool ServiceProcess::running()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    // Non-blocking; once the child is reaped, its status stays in m_status and later calls return
    // false without waiting again.
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_reaped = true;
        m_status = status;
        return false;
    }
    return true;
}

QString ServiceProcess::stop(int timeoutMs)
{
    if (m_pid <= 0)
        return QStringLiteral("not started");
    if (running()) {
        ::kill(m_pid, SIGTERM);
        // SIGTERM gets timeoutMs, checked every 20 ms; stop(0) on a running child goes straight on
        // to SIGKILL and a blocking wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (running()) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_reaped = true;
            m_status = status;
        }
    }
    // Joined after the child is gone, because the reader returns only once the write end of the
    // pipe is closed.
    if (m_reader.joinable())
        m_reader.join();
    const int status = m_status;
    // With m_pid at -1, later stop calls return "not started" and the /proc readers return -1.
    m_pid = -1;
    if (WIFEXITED(status))
        return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("status %1").arg(status);
}

void ServiceProcess::readLoop(int fd)
{
    // A flood makes the service write two lines per packet: they are counted in place, under
    // one lock per read, so the benchmark takes little of the CPU it shares with the service.
    QByteArray pending;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or a read error ends the loop; EINTR retries the read.
        if (n <= 0)
            break;
        pending.append(buffer, n);
        // The line views point into pending and stay valid only until it changes, so they are all
        // used before the remove below.
        const QByteArrayView all(pending);
        qsizetype from = 0;
        std::vector<QByteArrayView> lines;
        for (qsizetype eol = all.indexOf('\n'); eol >= 0; eol = all.indexOf('\n', from)) {
            lines.push_back(all.sliced(from, eol - from));
            from = eol + 1;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const QByteArrayView line : lines)
                handleLine(line);
            // Keep a short tail for diagnosis, read as text only when asked for.
            const size_t keep = std::min(lines.size(), m_last.size());
            for (size_t k = lines.size() - keep; k < lines.size(); ++k) {
                m_last[m_lastNext] = lines[k].first(std::min<qsizetype>(lines[k].size(), 300)).toByteArray();
                m_lastNext = (m_lastNext + 1) % m_last.size();
            }
        }
        // Leaves only the unfinished last line for the next read.
        pending.remove(0, from);
        // A partial line longer than 1 MiB is dropped to bound memory.
        if (pending.size() > (1 << 20))
            pending.clear();
    }
    ::close(fd);
}

void ServiceProcess::handleLine(QByteArrayView line)
{
    static const QByteArray accepted = QStringLiteral("接受子站").toUtf8();
    static const QByteArray realTime = QStringLiteral("有实时数据上传").toUtf8();
    static const QByteArray duplicate = QStringLiteral("已存在").toUtf8();
    static const QByteArray badLength = QStringLiteral("数据长度不符合").toUtf8();
    static const QByteArray badCrc = QStringLiteral("CRC校验错误").toUtf8();
    static const QByteArray badHead = QStringLiteral("包头不正确").toUtf8();
    static const QByteArray badTail = QStringLiteral("包尾不正确").toUtf8();
    static const QByteArray unregistered = QStringLiteral("尚未在系统中登记").toUtf8();
    static const QByteArray multiple = QStringLiteral("同时收到多组数据").toUtf8();
    static const QByteArray listening = QStringLiteral("开始监听端口").toUtf8();

    ++m_counts.lines;
    // "yyyy-MM-dd HH:mm:ss  " and then the text: a shown packet ("##...") counts for nothing,
    // and half the lines of a flood are such echoes.
    constexpr qsizetype stamp = 21;
    // The stamp is 19 characters and two spaces, so index 21 is the first character of the text; a
    // line with '#' there is counted only in lines.
    if (line.size() > stamp && line[stamp] == '#')
        return;
    // The markers are tried in this order, and only the first match counts. The time is taken when
    // the accepted count reaches m_acceptMark exactly.
    if (line.contains(accepted)) {
        if (++m_counts.accepted == m_acceptMark)
            m_acceptMarkTime = std::chrono::steady_clock::now();
    } else if (line.contains(realTime)) {
        ++m_counts.realTime;
    } else if (line.contains(duplicate)) {
        ++m_counts.duplicates;
    } else if (line.contains(badLength)) {
        ++m_counts.badLength;
    } else if (line.contains(badCrc)) {
        ++m_counts.badCrc;
    } else if (line.contains(badHead) || line.contains(badTail)) {
        ++m_counts.badFrame;
    } else if (line.contains(unregistered)) {
        ++m_counts.unregistered;
    } else if (line.contains(multiple)) {
        ++m_counts.multiple;
    } else if (m_port.load() == 0) {
        const qsizetype at = line.indexOf(listening);
        if (at >= 0) {
            const QByteArray digits = line.sliced(at + listening.size()).toByteArray().trimmed();
            qsizetype end = 0;
            while (end < digits.size() && digits[end] >= '0' && digits[end] <= '9')
                ++end;
            m_port.store(quint16(digits.left(end).toUInt()));
        }
    }
}

ServiceProcess::Counts ServiceProcess::counts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

std::chrono::steady_clock::time_point ServiceProcess::acceptedAt(long long n) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The time is returned only for the current mark; any other n gives a zero time point.
    return n == m_acceptMark ? m_acceptMarkTime : std::chrono::steady_clock::time_point{};
}

void ServiceProcess::resetAcceptMark(long long n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_acceptMark = n;
    m_acceptMarkTime = {};
    // A mark that is already reached is timed now, because handleLine only times the count that
    // passes the mark.
    if (m_counts.accepted >= n)
        m_acceptMarkTime = std::chrono::steady_clock::now();
}

QStringList ServiceProcess::lastLines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList lines;
    // Walks the ring from m_lastNext, the oldest slot, so lines come oldest first; empty slots of
    // a ring not yet full are skipped.
    for (size_t k = 0; k < m_last.size(); ++k) {
        const QByteArray &line = m_last[(m_lastNext + k) % m_last.size()];
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    }
    return lines;
}

double ServiceProcess::cpuSeconds() const
{
    if (m_pid <= 0)
        return -1;
    QFile f(QStringLiteral("/proc/%1/stat").arg(m_pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Clock ticks per second, the unit of the two fields.
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

namespace
{
// Returns the first word after "name:" in /proc/<pid>/status, so "VmRSS:   1234 kB" gives 1234; it
// returns -1 without the file or the key.
long statusField(pid_t pid, const char *name)
{
    if (pid <= 0)
        return -1;
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}
} // namespace

long ServiceProcess::rssKb() const
{
    return statusField(m_pid, "VmRSS");
}
long ServiceProcess::peakRssKb() const
{
    return statusField(m_pid, "VmHWM");
}

int ServiceProcess::openFiles() const
{
    if (m_pid <= 0)
        return -1;
    const QByteArray path = QStringLiteral("/proc/%1/fd").arg(m_pid).toLatin1();
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return -1;
    int n = 0;
    // Each entry of /proc/<pid>/fd is one descriptor; the leading-dot test skips "." and "..".
    while (const dirent *e = ::readdir(dir))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(dir);
    return n;
}
