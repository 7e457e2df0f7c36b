#include "modulesim.h"

#include "commap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <deque>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = BootMonitor::Clock;
using Time = BootMonitor::Time;

// Waits shorter than this are not worth a wake-up: bytes paced onto the line
// are then handled a little late, with the times at which they arrived.
const std::chrono::microseconds MinimumWait(50);

// Time of one byte on the line, 10 bits; zero when not paced.
std::chrono::nanoseconds byteTimeAt(int baud)
{
    return std::chrono::nanoseconds(baud > 0 ? 10'000'000'000LL / baud : 0);
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

ModuleSim::ModuleSim(const ModuleConfig &config)
{
    monitor.setConfig(config);
}

ModuleSim::~ModuleSim()
{
    stop();
}

bool ModuleSim::start()
{
    std::lock_guard<std::mutex> guard(lock);
    if (started) {
        error = QStringLiteral("already started");
        return false;
    }

    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        error = systemError("openpty");
        return false;
    }
    termios tio;
    char name[128];
    const bool ready = tcgetattr(slave, &tio) == 0
            && (cfmakeraw(&tio), tcsetattr(slave, TCSANOW, &tio) == 0)
            && fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) == 0
            && fcntl(master, F_SETFD, FD_CLOEXEC) == 0
            && fcntl(slave, F_SETFD, FD_CLOEXEC) == 0
            && ttyname_r(slave, name, sizeof name) == 0;
    const int wakeDescriptor = ready ? eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
    if (wakeDescriptor < 0) {
        error = systemError("pseudo-terminal set-up");
        ::close(master);
        ::close(slave);
        return false;
    }

    masterFd = master;
    slaveFd = slave;
    wakeFd = wakeDescriptor;
    slavePath = QString::fromLocal8Bit(name);
    started = true;
    thread = std::thread(&ModuleSim::serve, this);
    return true;
}

void ModuleSim::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!started || stopping)
            return;
        stopping = true;
        wake();
    }
    thread.join();
    closeLine();

    std::lock_guard<std::mutex> guard(lock);
    ::close(wakeFd);
    wakeFd = -1;
    if (!link.isEmpty() && QFileInfo(link).symLinkTarget() == slavePath)
        QFile::remove(link);
    link.clear();
    ++generation;
    changed.notify_all();
}

QString ModuleSim::errorString() const
{
    std::lock_guard<std::mutex> guard(lock);
    return error;
}

QString ModuleSim::portPath() const
{
    std::lock_guard<std::mutex> guard(lock);
    return slavePath;
}

bool ModuleSim::linkAs(const QString &comName)
{
    static const QRegularExpression pattern(QStringLiteral("^COM[1-9][0-9]*$"));
    std::lock_guard<std::mutex> guard(lock);
    if (!started || stopping) {
        error = QStringLiteral("not running");
        return false;
    }
    if (!pattern.match(comName).hasMatch()) {
        error = QStringLiteral("\"%1\" is not a COM name").arg(comName);
        return false;
    }
    const QString folder = ComMap::folder();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    const QString file = folder + QLatin1Char('/') + comName;
    const QFileInfo info(file);
    if (info.isSymLink()) {
        QFile::remove(file);
    } else if (info.exists()) {
        error = QStringLiteral("%1 exists and is not a link").arg(file);
        return false;
    }
    if (::symlink(QFile::encodeName(slavePath).constData(), QFile::encodeName(file).constData()) != 0) {
        error = systemError("symlink");
        return false;
    }
    if (!link.isEmpty() && link != file && QFileInfo(link).symLinkTarget() == slavePath)
        QFile::remove(link);
    link = file;
    return true;
}

QString ModuleSim::linkPath() const
{
    std::lock_guard<std::mutex> guard(lock);
    return link;
}

void ModuleSim::unplug()
{
    std::unique_lock<std::mutex> guard(lock);
    if (!started || stopping)
        return;
    unplugRequested = true;
    wake();
    changed.wait(guard, [this] { return lineClosed || stopping; });
}

bool ModuleSim::isUnplugged() const
{
    std::lock_guard<std::mutex> guard(lock);
    return lineClosed;
}

ModuleConfig ModuleSim::config() const
{
    std::lock_guard<std::mutex> guard(lock);
    return monitor.config();
}

void ModuleSim::setConfig(const ModuleConfig &config)
{
    std::lock_guard<std::mutex> guard(lock);
    monitor.setConfig(config);
    ++generation;
    changed.notify_all();
    wake();
}

QList<QByteArray> ModuleSim::transcript() const
{
    std::lock_guard<std::mutex> guard(lock);
    return monitor.transcript();
}

QList<XmodemEvent> ModuleSim::events() const
{
    std::lock_guard<std::mutex> guard(lock);
    return monitor.events();
}

int ModuleSim::eventCount(XmodemEvent::Type type) const
{
    std::lock_guard<std::mutex> guard(lock);
    return monitor.eventCount(type);
}

ModuleSim::LastCommand ModuleSim::lastCommand() const
{
    std::lock_guard<std::mutex> guard(lock);
    LastCommand last;
    last.number = monitor.commandCount();
    last.text = monitor.lastCommand();
    last.answerBytes = monitor.lastAnswerBytes();
    return last;
}

void ModuleSim::releaseHeldReply()
{
    std::lock_guard<std::mutex> guard(lock);
    monitor.releaseHeldReply(Clock::now());
    wake();
}

void ModuleSim::hurry()
{
    std::lock_guard<std::mutex> guard(lock);
    hurryRequested = true;
    wake();
}

QByteArray ModuleSim::image() const
{
    std::lock_guard<std::mutex> guard(lock);
    return monitor.image();
}

QByteArray ModuleSim::flash() const
{
    std::lock_guard<std::mutex> guard(lock);
    return monitor.flash();
}

QByteArray ModuleSim::flash(int address, int length) const
{
    std::lock_guard<std::mutex> guard(lock);
    return monitor.flash().mid(address, length);
}

int ModuleSim::rebootCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return monitor.rebootCount();
}

void ModuleSim::clearRecords()
{
    std::lock_guard<std::mutex> guard(lock);
    monitor.clearRecords();
    ++generation;
    changed.notify_all();
}

bool ModuleSim::waitFor(const std::function<bool()> &condition, int timeoutMs) const
{
    const Time deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        quint64 seen;
        {
            std::lock_guard<std::mutex> guard(lock);
            seen = generation;
        }
        if (condition())
            return true;
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_until(guard, deadline, [&] { return generation != seen; })) {
            guard.unlock();
            return condition();
        }
    }
}

bool ModuleSim::waitLocked(const std::function<bool()> &condition, int timeoutMs) const
{
    const Time deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        if (condition())
            return true;
        const quint64 seen = generation;
        if (!changed.wait_until(guard, deadline, [&] { return generation != seen; }))
            return condition();
    }
}

bool ModuleSim::waitForCommand(const QByteArray &command, int timeoutMs) const
{
    return waitLocked([&] { return monitor.transcript().contains(command); }, timeoutMs);
}

bool ModuleSim::waitForEvent(XmodemEvent::Type type, int timeoutMs) const
{
    return waitLocked([&] { return monitor.eventCount(type) > 0; }, timeoutMs);
}

// Called with the lock held.
void ModuleSim::wake()
{
    if (wakeFd < 0)
        return;
    const quint64 one = 1;
    const ssize_t written = ::write(wakeFd, &one, sizeof one);
    Q_UNUSED(written); // a full counter already means "wake up"
}

// Called by the serving thread, or after it has ended.
void ModuleSim::closeLine()
{
    if (masterFd >= 0)
        ::close(masterFd);
    if (slaveFd >= 0)
        ::close(slaveFd);
    masterFd = -1;
    slaveFd = -1;
}

// The serving thread. Bytes read from the master side are handed to the
// monitor once they have arrived (at once, or after their time on the line
// when paced), in time order with the monitor's own deadlines; its answers
// are written when due, each chunk by itself, and at line rate when paced.
void ModuleSim::serve()
{
    struct Arriving
    {
        char byte;
        Time at;
    };
    std::deque<Arriving> input;
    std::deque<BootMonitor::Chunk> pending;
    int sentOfHead = 0;
    Time inputLineFree;
    Time outputLineFree;
    bool lineOpen = true;

    for (;;) {
        Time now = Clock::now();
        std::chrono::nanoseconds byteTime(0);
        std::optional<Time> timer;
        bool closeNow = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping)
                return;
            byteTime = byteTimeAt(monitor.config().baudRate);
            bool progressed = false;
            if (lineOpen) {
                for (;;) {
                    const std::optional<Time> due = monitor.nextDeadline();
                    const bool timerDue = due && *due <= now;
                    const bool inputDue = !input.empty() && input.front().at <= now;
                    if (!timerDue && !inputDue)
                        break;
                    if (inputDue && (!timerDue || input.front().at < *due)) {
                        monitor.receive(input.front().byte, input.front().at);
                        input.pop_front();
                    } else {
                        monitor.advance(*due);
                    }
                    progressed = true;
                }
                const QList<BootMonitor::Chunk> chunks = monitor.takeOutput();
                for (const BootMonitor::Chunk &chunk : chunks)
                    pending.push_back(chunk);
                if (hurryRequested) {
                    for (BootMonitor::Chunk &chunk : pending)
                        chunk.notBefore = std::min(chunk.notBefore, now);
                    hurryRequested = false;
                }
                closeNow = unplugRequested || monitor.wantsUnplug();
            }
            timer = monitor.nextDeadline();
            if (progressed) {
                ++generation;
                changed.notify_all();
            }
        }

        if (closeNow) {
            closeLine();
            lineOpen = false;
            input.clear();
            pending.clear();
            std::lock_guard<std::mutex> guard(lock);
            monitor.markUnplugged();
            lineClosed = true;
            ++generation;
            changed.notify_all();
            continue;
        }

        // Write what is due.
        std::optional<Time> outputNext;
        bool waitWritable = false;
        now = Clock::now();
        while (lineOpen && !pending.empty()) {
            const BootMonitor::Chunk &head = pending.front();
            const int left = head.bytes.size() - sentOfHead;
            const Time lineStart = std::max(head.notBefore, outputLineFree);
            qint64 due = left;
            if (byteTime.count() == 0) {
                if (head.notBefore > now) {
                    outputNext = head.notBefore;
                    break;
                }
            } else {
                if (lineStart + byteTime > now) {
                    outputNext = lineStart + byteTime;
                    break;
                }
                due = std::min<qint64>(left, (now - lineStart) / byteTime);
            }
            const ssize_t n = ::write(masterFd, head.bytes.constData() + sentOfHead, size_t(due));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    waitWritable = true;
                else
                    pending.clear(); // the line is gone; the read side notices
                break;
            }
            if (byteTime.count() > 0)
                outputLineFree = lineStart + n * byteTime;
            sentOfHead += int(n);
            if (sentOfHead == head.bytes.size()) {
                pending.pop_front();
                sentOfHead = 0;
            } else if (n < due) {
                waitWritable = true;
                break;
            }
        }

        // Sleep until the next thing to do, a byte, or a call from outside.
        std::optional<Time> next = timer;
        auto consider = [&next](Time t) {
            if (!next || t < *next)
                next = t;
        };
        if (!input.empty())
            consider(input.front().at);
        if (outputNext)
            consider(*outputNext);

        pollfd fds[2];
        fds[0] = pollfd{wakeFd, POLLIN, 0};
        fds[1] = pollfd{masterFd, short(POLLIN | (waitWritable ? POLLOUT : 0)), 0};
        timespec timeout{0, 0};
        timespec *timeoutPointer = nullptr;
        if (next) {
            now = Clock::now();
            std::chrono::nanoseconds wait(0);
            if (*next > now)
                wait = std::max<std::chrono::nanoseconds>(*next - now, MinimumWait);
            timeout.tv_sec = time_t(wait.count() / 1'000'000'000);
            timeout.tv_nsec = long(wait.count() % 1'000'000'000);
            timeoutPointer = &timeout;
        }
        const int ready = ppoll(fds, lineOpen ? 2 : 1, timeoutPointer, nullptr);
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            quint64 count;
            const ssize_t got = ::read(wakeFd, &count, sizeof count);
            Q_UNUSED(got);
        }
        if (lineOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
            const Time readAt = Clock::now();
            if (n > 0) {
                {
                    // The pacing may have changed while this thread slept.
                    std::lock_guard<std::mutex> guard(lock);
                    byteTime = byteTimeAt(monitor.config().baudRate);
                }
                for (ssize_t i = 0; i < n; ++i) {
                    Time at = readAt;
                    if (byteTime.count() > 0) {
                        inputLineFree = std::max(readAt, inputLineFree) + byteTime;
                        at = inputLineFree;
                    }
                    input.push_back(Arriving{buffer[i], at});
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                // Cannot happen while the terminal side is held open; treat
                // it as the module being gone rather than spin.
                std::lock_guard<std::mutex> guard(lock);
                unplugRequested = true;
            }
        }
    }
}
