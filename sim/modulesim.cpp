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

// The time from now until `next`, as ppoll() takes it; at least
// MinimumWait when `next` is still to come.
timespec timeoutUntil(Time next)
{
    const Time now = Clock::now();
    std::chrono::nanoseconds wait(0);
    if (next > now)
        wait = std::max<std::chrono::nanoseconds>(next - now, MinimumWait);
    return timespec{time_t(wait.count() / 1'000'000'000), long(wait.count() % 1'000'000'000)};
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
    return waitUntil(condition, ConditionLock::Released, timeoutMs);
}

bool ModuleSim::waitForCommand(const QByteArray &command, int timeoutMs) const
{
    return waitUntil([&] { return monitor.transcript().contains(command); }, ConditionLock::Held,
                     timeoutMs);
}

bool ModuleSim::waitForEvent(XmodemEvent::Type type, int timeoutMs) const
{
    return waitUntil([&] { return monitor.eventCount(type) > 0; }, ConditionLock::Held, timeoutMs);
}

// The one waiting loop: tests `condition` at once and after every change
// of the records until it holds or timeoutMs has passed. The condition runs
// with the lock held or released, as `conditionLock` says.
bool ModuleSim::waitUntil(const std::function<bool()> &condition, ConditionLock conditionLock,
                          int timeoutMs) const
{
    const Time deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(lock);
    const auto holds = [&] {
        if (conditionLock == ConditionLock::Held)
            return condition();
        guard.unlock();
        const bool result = condition();
        guard.lock();
        return result;
    };
    for (;;) {
        const quint64 seen = generation;
        if (holds())
            return true;
        if (!changed.wait_until(guard, deadline, [&] { return generation != seen; }))
            return holds();
    }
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

// Called by the serving thread once the wake descriptor is readable.
void ModuleSim::clearWake()
{
    quint64 count;
    const ssize_t got = ::read(wakeFd, &count, sizeof count);
    Q_UNUSED(got); // only the wake-up matters, not the count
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

// The serving thread's own state, carried from one turn of its loop to
// the next; nobody else touches it. Bytes read from the master side wait in
// `input` until they arrive at the module (at once, or after their time on
// the line when paced); the monitor's answers wait in `answers` until they
// are written whole.
struct ModuleSim::Serving
{
    struct Arriving
    {
        char byte;
        Time at;
    };

    bool open = true;
    std::chrono::nanoseconds byteTime{0}; // time of one byte on the line; zero when not paced

    std::deque<Arriving> input;
    Time inputLineFree; // when the paced input line has passed the last byte read

    std::deque<BootMonitor::Chunk> answers;
    int sentOfHead = 0;  // bytes of the first answer already written
    Time outputLineFree; // when the paced output line has passed the last byte written

    // What the last turn left for the sleep: when the monitor and the
    // next answer byte are due, and whether the terminal took no more.
    std::optional<Time> monitorDue;
    std::optional<Time> outputDue;
    bool waitWritable = false;

    void arrive(const char *bytes, ssize_t count, Time readAt)
    {
        for (ssize_t i = 0; i < count; ++i) {
            Time at = readAt;
            if (byteTime.count() > 0) {
                inputLineFree = std::max(readAt, inputLineFree) + byteTime;
                at = inputLineFree;
            }
            input.push_back(Arriving{bytes[i], at});
        }
    }

    Time outputLineStart() const { return std::max(answers.front().notBefore, outputLineFree); }

    // How many bytes of the first answer may be written by `now`; none,
    // with outputDue set, before its first byte's time has come.
    std::optional<qint64> bytesDue(Time now)
    {
        const qint64 left = answers.front().bytes.size() - sentOfHead;
        if (byteTime.count() == 0) {
            if (answers.front().notBefore > now) {
                outputDue = answers.front().notBefore;
                return std::nullopt;
            }
            return left;
        }
        const Time lineStart = outputLineStart();
        if (lineStart + byteTime > now) {
            outputDue = lineStart + byteTime;
            return std::nullopt;
        }
        return std::min<qint64>(left, (now - lineStart) / byteTime);
    }

    // `count` bytes of the first answer were written. False when it is
    // not through yet.
    bool written(qint64 count)
    {
        if (byteTime.count() > 0)
            outputLineFree = outputLineStart() + count * byteTime;
        sentOfHead += int(count);
        if (sentOfHead < answers.front().bytes.size())
            return false;
        answers.pop_front();
        sentOfHead = 0;
        return true;
    }

    void dropAnswers()
    {
        answers.clear();
        sentOfHead = 0;
    }

    std::optional<Time> nextWake() const
    {
        std::optional<Time> next = monitorDue;
        const auto consider = [&next](const std::optional<Time> &t) {
            if (t && (!next || *t < *next))
                next = t;
        };
        if (!input.empty())
            consider(input.front().at);
        consider(outputDue);
        return next;
    }
};

// The serving thread: one turn hands the monitor what is due, writes the
// answers that are due, and sleeps until the next thing to do.
void ModuleSim::serve()
{
    Serving line;
    for (;;) {
        const Time now = Clock::now();
        bool unplugNow = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping)
                return;
            unplugNow = runMonitor(line, now);
        }
        if (unplugNow) {
            hangUp(line);
            continue;
        }
        writeDue(line);
        awaitWork(line);
    }
}

// Called with the lock held. Runs the monitor up to `now` and queues its
// answers; true when the line is to be closed.
bool ModuleSim::runMonitor(Serving &line, Time now)
{
    line.byteTime = byteTimeAt(monitor.config().baudRate);
    bool unplugNow = false;
    bool progressed = false;
    if (line.open) {
        progressed = feedMonitor(line, now);
        queueAnswers(line, now);
        unplugNow = unplugRequested || monitor.wantsUnplug();
    }
    line.monitorDue = monitor.nextDeadline();
    if (progressed) {
        ++generation;
        changed.notify_all();
    }
    return unplugNow;
}

// Called with the lock held. Hands the monitor the bytes that have arrived
// and the deadlines that have passed by `now`, in time order; true when
// there was any.
bool ModuleSim::feedMonitor(Serving &line, Time now)
{
    bool progressed = false;
    for (;;) {
        const std::optional<Time> due = monitor.nextDeadline();
        const bool timerDue = due && *due <= now;
        const bool inputDue = !line.input.empty() && line.input.front().at <= now;
        if (!timerDue && !inputDue)
            return progressed;
        if (inputDue && (!timerDue || line.input.front().at < *due)) {
            monitor.receive(line.input.front().byte, line.input.front().at);
            line.input.pop_front();
        } else {
            monitor.advance(*due);
        }
        progressed = true;
    }
}

// Called with the lock held. A hurry request makes every queued answer due
// at once.
void ModuleSim::queueAnswers(Serving &line, Time now)
{
    const QList<BootMonitor::Chunk> chunks = monitor.takeOutput();
    for (const BootMonitor::Chunk &chunk : chunks)
        line.answers.push_back(chunk);
    if (hurryRequested) {
        for (BootMonitor::Chunk &chunk : line.answers)
            chunk.notBefore = std::min(chunk.notBefore, now);
        hurryRequested = false;
    }
}

// Writes what is due of the answers, each chunk by itself and at line rate
// when paced.
void ModuleSim::writeDue(Serving &line)
{
    line.outputDue.reset();
    line.waitWritable = false;
    const Time now = Clock::now();
    while (line.open && !line.answers.empty()) {
        const std::optional<qint64> due = line.bytesDue(now);
        if (!due)
            return;
        const char *from = line.answers.front().bytes.constData() + line.sentOfHead;
        const ssize_t n = ::write(masterFd, from, size_t(*due));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                line.waitWritable = true;
            else
                line.dropAnswers(); // the line is gone; the read side notices
            return;
        }
        if (!line.written(n) && n < *due) {
            line.waitWritable = true;
            return;
        }
    }
}

// Sleeps until the next thing to do, a byte, room to write, or a call from
// outside, and takes what the tool wrote.
void ModuleSim::awaitWork(Serving &line)
{
    pollfd fds[2];
    fds[0] = pollfd{wakeFd, POLLIN, 0};
    fds[1] = pollfd{masterFd, short(POLLIN | (line.waitWritable ? POLLOUT : 0)), 0};
    const std::optional<Time> next = line.nextWake();
    timespec timeout{0, 0};
    if (next)
        timeout = timeoutUntil(*next);
    const int ready = ppoll(fds, line.open ? 2 : 1, next ? &timeout : nullptr, nullptr);
    if (ready <= 0)
        return;
    if (fds[0].revents & POLLIN)
        clearWake();
    if (line.open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        readInput(line);
}

// Takes what the tool wrote. A terminal that fails counts as an unplug.
void ModuleSim::readInput(Serving &line)
{
    char buffer[4096];
    const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
    const Time readAt = Clock::now();
    if (n > 0) {
        {
            // The pacing may have changed while this thread slept.
            std::lock_guard<std::mutex> guard(lock);
            line.byteTime = byteTimeAt(monitor.config().baudRate);
        }
        line.arrive(buffer, n, readAt);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // Cannot happen while the terminal side is held open; treat it as
        // the module being gone rather than spin.
        std::lock_guard<std::mutex> guard(lock);
        unplugRequested = true;
    }
}

// The module is gone: the line closes and nothing more comes in or goes out.
void ModuleSim::hangUp(Serving &line)
{
    closeLine();
    line.open = false;
    line.input.clear();
    line.dropAnswers();
    std::lock_guard<std::mutex> guard(lock);
    monitor.markUnplugged();
    lineClosed = true;
    ++generation;
    changed.notify_all();
}
