#ifndef TST_RUN_FIXTURE_H
#define TST_RUN_FIXTURE_H

// What the MAC read, image programming and run tests share: a clock for the
// engine that can also hold the worker in a wait, a recorder of every signal
// in the order of emission, and a bench that puts an engine on the port of a
// module imitation.

#include "debug_capture.h"
#include "engine_wait.h"
#include "module_answer.h"
#include "modulesim.h"
#include "mpthread.h"
#include "qextserialport.h"
#include "test_paths.h"
#include "timing.h"
#include "virtual_wait.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTemporaryDir>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

Q_DECLARE_METATYPE(ModuleConfig)

// The engine's time: VirtualWait (real until set_virtual(true)), with two
// allowances for real machines:
// - an idle worker always looks for requests at its real pace, so that it
//   never spins in virtual time;
// - the pause before a single read of a reply (10 ms, after a MAC command or
//   the opening CR) runs the reply wait that the test has set, which holds
//   the worker until the module's answer is there to be read, however late
//   a loaded machine lets the module answer. It counts as 10 ms. Without a
//   reply wait, the pause lasts 50 ms in real time.
// hold_when() stops the worker in the first wait that matches, until
// release() or a stop request.
class TestClock : public EngineWait
{
public:
    enum WaitKind { Pause, InputPoll };
    using HoldCondition = std::function<bool(WaitKind kind, int ms)>;

    explicit TestClock(bool start_virtual = false)
        : time(start_virtual), is_virtual(start_virtual)
    {
    }

    void pause(int ms) override
    {
        if (ms == Timing::idle_look_ms)
            note_look();
        hold_if_asked(Pause, ms);
        time.pause(ms);
        if (is_virtual && ms == Timing::idle_look_ms)
            idle.pause(ms);
        if (ms == Timing::reply_pause_ms) {
            if (reply_wait)
                reply_wait();
            else if (!is_virtual)
                idle.pause(reply_allowance_ms - ms);
        }
    }

    void wait_for_input(QextSerialPort *port, int ms) override
    {
        hold_if_asked(InputPoll, ms);
        time.wait_for_input(port, ms);
    }

    void interrupt() override
    {
        {
            std::lock_guard<std::mutex> locker(mutex);
            interrupted = true;
        }
        changed.notify_all();
        time.interrupt();
        idle.interrupt();
    }

    qint64 now_ms() override { return time.now_ms(); }

    void set_virtual(bool on)
    {
        is_virtual = on;
        time.set_virtual(on);
    }

    // Runs in the worker at every pause before a reply is read. Set it
    // before the worker starts.
    void set_reply_wait(const std::function<void()> &wait) { reply_wait = wait; }

    bool is_interrupted() const
    {
        std::lock_guard<std::mutex> locker(mutex);
        return interrupted;
    }

    // Until the worker has begun its first look for a request: from then on
    // a request is no longer wiped by the worker's start.
    bool wait_first_look(int timeout_ms)
    {
        std::unique_lock<std::mutex> locker(mutex);
        return changed.wait_for(locker, std::chrono::milliseconds(timeout_ms), [this] { return looked; });
    }

    QList<int> pauses() const { return time.pauses(); }
    int pause_count() const { return time.pauses().size(); }

    void hold_when(const HoldCondition &condition)
    {
        std::lock_guard<std::mutex> locker(mutex);
        hold_condition = condition;
        held = false;
        released = false;
    }

    bool wait_held(int timeout_ms)
    {
        std::unique_lock<std::mutex> locker(mutex);
        return changed.wait_for(locker, std::chrono::milliseconds(timeout_ms), [this] { return held; });
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> locker(mutex);
            released = true;
        }
        changed.notify_all();
    }

private:
    void note_look()
    {
        {
            std::lock_guard<std::mutex> locker(mutex);
            if (looked)
                return;
            looked = true;
        }
        changed.notify_all();
    }

    void hold_if_asked(WaitKind kind, int ms)
    {
        HoldCondition condition;
        {
            std::lock_guard<std::mutex> locker(mutex);
            if (held || interrupted || !hold_condition)
                return;
            condition = hold_condition;
        }
        if (!condition(kind, ms))
            return;
        std::unique_lock<std::mutex> locker(mutex);
        held = true;
        changed.notify_all();
        changed.wait(locker, [this] { return released || interrupted; });
    }

    static constexpr int reply_allowance_ms = 50;

    VirtualWait time;
    RealWait idle; // real pauses beyond the ones that VirtualWait takes
    std::atomic<bool> is_virtual;

    std::function<void()> reply_wait;

    mutable std::mutex mutex; // guards the hold, the first look and the interruption
    std::condition_variable changed;
    HoldCondition hold_condition;
    bool held = false;
    bool released = false;
    bool interrupted = false;
    bool looked = false;
};

// Every signal of an engine as one line of text, in the order of emission,
// taken in the emitting thread:
//   "progress N", "max N", "log TEXT", "burn_done B", "show B", "mac_done B",
//   "mac AP|STA", "status TEXT B"   (B is 1 or 0)
// An ending signal (mac_done(false), burn_done) that comes while the start
// flag is still raised gets " [start_flag set]" appended. Each line is
// stamped with the clock's pause count at that moment.
class SignalLog
{
public:
    explicit SignalLog(MPThread *engine, const TestClock *clock = nullptr)
        : engine(engine), clock(clock)
    {
        const auto direct = Qt::DirectConnection;
        QObject::connect(engine, &MPThread::ui_set_progress, &context,
                         [this](int n) { add(QStringLiteral("progress %1").arg(n)); }, direct);
        QObject::connect(engine, &MPThread::ui_set_progress_max, &context,
                         [this](int n) { add(QStringLiteral("max %1").arg(n)); }, direct);
        QObject::connect(engine, &MPThread::ui_debug, &context,
                         [this](const QString &line) { add(QStringLiteral("log ") + line); }, direct);
        QObject::connect(engine, &MPThread::burn_done, &context,
                         [this](bool ok) { add(ending(QStringLiteral("burn_done %1").arg(ok))); }, direct);
        QObject::connect(engine, &MPThread::burn_show, &context,
                         [this](bool on) { add(QStringLiteral("show %1").arg(on)); }, direct);
        QObject::connect(engine, &MPThread::mac_done, &context, [this](bool ok) {
            const QString line = QStringLiteral("mac_done %1").arg(ok);
            add(ok ? line : ending(line));
        }, direct);
        QObject::connect(engine, &MPThread::ui_set_mac_text, &context,
                         [this](const QString &ap, const QString &sta) { add("mac " + ap + "|" + sta); },
                         direct);
        QObject::connect(engine, &MPThread::ui_set_status_text, &context,
                         [this](const QString &text, bool ok) {
                             add(QStringLiteral("status %1 %2").arg(text).arg(ok));
                         }, direct);
    }

    QStringList events() const
    {
        QMutexLocker locker(&mutex);
        return list;
    }

    void clear()
    {
        QMutexLocker locker(&mutex);
        list.clear();
        stamps.clear();
        ends = 0;
    }

    // A line of the test's own, e.g. the moment it asks for a stop.
    void mark(const QString &line) { add(line); }

    int ended() const
    {
        QMutexLocker locker(&mutex);
        return ends;
    }

    bool wait_ended(int timeout_ms) const
    {
        QDeadlineTimer deadline(timeout_ms);
        QMutexLocker locker(&mutex);
        while (ends == 0) {
            if (!ended_changed.wait(&mutex, deadline))
                return false;
        }
        return true;
    }

    // The pauses that began between the first `from` line and the first
    // `to` line after it.
    QList<int> pauses_between(const QString &from, const QString &to) const
    {
        QMutexLocker locker(&mutex);
        const int first = list.indexOf(from);
        const int last = first < 0 ? -1 : list.indexOf(to, first);
        if (!clock || last < 0)
            return { -1 };
        return clock->pauses().mid(stamps.at(first), stamps.at(last) - stamps.at(first));
    }

    int stamp(const QString &line) const
    {
        QMutexLocker locker(&mutex);
        const int index = list.indexOf(line);
        return index < 0 ? -1 : stamps.at(index);
    }

    // The lines with what the XMODEM sender reports by itself (its own log
    // lines and progress) replaced by one line "xmodem": everything after a
    // progress maximum up to the line that tells the transfer's result.
    static QStringList without_sender(const QStringList &lines)
    {
        QStringList result;
        bool in_transfer = false;
        for (const QString &line : lines) {
            if (in_transfer) {
                if (line != QLatin1String("log xmodem transfer OK")
                        && !line.startsWith(QLatin1String("log xmodem transmit error:")))
                    continue;
                in_transfer = false;
            }
            result.append(line);
            if (line.startsWith(QLatin1String("max "))) {
                result.append(QStringLiteral("xmodem"));
                in_transfer = true;
            }
        }
        return result;
    }

private:
    QString ending(const QString &line) const
    {
        return engine->start_requested() ? line + QStringLiteral(" [start_flag set]") : line;
    }

    void add(const QString &line)
    {
        const int stamp = clock ? clock->pause_count() : 0;
        QMutexLocker locker(&mutex);
        list.append(line);
        stamps.append(stamp);
        if (line.startsWith(QLatin1String("burn_done")) || line.startsWith(QLatin1String("mac_done 0"))) {
            ++ends;
            ended_changed.wakeAll();
        }
    }

    MPThread *engine;
    const TestClock *clock;
    QObject context;
    mutable QMutex mutex; // guards the lines, their stamps and the count of ends
    mutable QWaitCondition ended_changed;
    QStringList list;
    QList<int> stamps;
    int ends = 0;
};

// The lines that one image gives when everything goes well (the sender's
// own reports folded into "xmodem").
inline QStringList image_lines(int size, const QString &addr, const QString &erase_len)
{
    return { "log firmware file read OK!",
             "log Start xmodem session",
             QStringLiteral("max %1").arg(size),
             "xmodem",
             "log xmodem transfer OK",
             "log flash erase",
             QStringLiteral("log fe %1 %2\r").arg(addr, erase_len),
             "log flash write",
             QStringLiteral("log fw %1 %2 1770\r").arg(addr.toUpper(), QString::number(size, 16).toUpper()) };
}
// image_lines(...).mid(0, n): the lines up to a point of failure.
const int lines_through_transfer = 4;
const int lines_through_erase = 7;

// When a test lets the engine's time run virtually: never, at once, or once
// the module has gone quiet (it received a command that it will not
// answer, it ended a reception, or the engine wrote a given debug line).
struct Quiet
{
    enum Kind { Never, AtOnce, AfterCommand, AfterEvent, AfterDebug };
    Kind kind = Never;
    QByteArray command;
    XmodemEvent::Type event = XmodemEvent::Started;
    QString debug;
    QString hurry_after; // once the engine wrote this debug line, the module sends what it holds back

    Quiet hurrying_after(const QString &line) const
    {
        Quiet q = *this;
        q.hurry_after = line;
        return q;
    }

    static Quiet never() { return Quiet(); }
    static Quiet at_once() { Quiet q; q.kind = AtOnce; return q; }
    static Quiet after_command(const QByteArray &c) { Quiet q; q.kind = AfterCommand; q.command = c; return q; }
    static Quiet after_event(XmodemEvent::Type e) { Quiet q; q.kind = AfterEvent; q.event = e; return q; }
    static Quiet after_debug(const QString &d) { Quiet q; q.kind = AfterDebug; q.debug = d; return q; }
};
Q_DECLARE_METATYPE(Quiet)

// Deterministic image content.
inline QByteArray image_bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

// The qDebug() line of a heading and a text, as the engine writes it.
inline QString debug_line(const char *heading, const QString &text)
{
    QString line;
    QDebug(&line) << heading << text;
    return line.trimmed();
}

// An engine with a test clock on the port of a module imitation linked as
// COM5, in a configuration location of its own, and a folder for images.
class Bench
{
public:
    explicit Bench(const ModuleConfig &config, bool start_virtual = false)
        : sim(with_fast_start(config)), clock(new TestClock(start_virtual)), engine(nullptr),
          log(&engine, clock)
    {
        clock->set_reply_wait([this] { answer.wait(engine.port(), [this] { return clock->is_interrupted(); }); });
        engine.set_wait(std::unique_ptr<EngineWait>(clock));
        ok = sim.start() && sim.linkAs(QStringLiteral("COM5")) && images.isValid();
    }

    ~Bench() { engine.stop(); }

    bool ready() const { return ok; }

    // Commands that the test itself sent so far are none of the engine's:
    // their answers are not awaited.
    void forget_answers() { answer.forget(); }

    // Starts the worker and waits for its first look: the worker clears the
    // request when it starts, so a request made before that would be lost.
    bool start()
    {
        engine.start();
        return clock->wait_first_look(10000);
    }

    bool open() { return engine.open_serial_port(QStringLiteral("USB Serial Port (COM5)"), QString()); }

    // size >= 0: a file of that many bytes; no_path: an empty path;
    // missing: a path where no file is.
    static constexpr int no_path = -1;
    static constexpr int missing = -2;
    QString image_path(const QString &name, int size, int seed)
    {
        if (size == no_path)
            return QString();
        const QString path = images.filePath(name);
        if (size == missing)
            return path + QStringLiteral(".missing");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(image_bytes(size, seed)) != size)
            return QString();
        return path;
    }

    // Lets the engine's time run virtually at the point that `quiet` names;
    // false when that point did not come within 10 s (the time then runs
    // virtually anyway, so that the engine ends soon).
    bool go_quiet(const Quiet &quiet, const DebugCapture *debug = nullptr)
    {
        const int limit_ms = 10000;
        bool reached = true;
        switch (quiet.kind) {
        case Quiet::Never:
            return true;
        case Quiet::AtOnce:
            break;
        case Quiet::AfterCommand:
            reached = sim.waitForCommand(quiet.command, limit_ms);
            break;
        case Quiet::AfterEvent:
            reached = sim.waitForEvent(quiet.event, limit_ms);
            break;
        case Quiet::AfterDebug:
            if (!quiet.hurry_after.isEmpty()) {
                if (!wait_debug(debug, quiet.hurry_after, limit_ms)) {
                    reached = false;
                    break;
                }
                sim.hurry();
            }
            reached = wait_debug(debug, quiet.debug, limit_ms);
            break;
        }
        clock->set_virtual(true);
        return reached;
    }

    TemporaryConfigHome home;
    ModuleSim sim;
    TestClock *clock; // owned by the engine
    MPThread engine;
    SignalLog log;
    QTemporaryDir images;

private:
    static bool wait_debug(const DebugCapture *debug, const QString &line, int limit_ms)
    {
        for (int waited = 0; debug && waited < limit_ms; ++waited) {
            if (debug->lines().contains(line))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static ModuleConfig with_fast_start(ModuleConfig config)
    {
        config.startIntervalMs = 20;
        return config;
    }

    bool ok = false;
    ModuleAnswer answer { &sim };
};

#endif
