#ifndef ENGINE_BENCH_H
#define ENGINE_BENCH_H

#include "module_answer.h"
#include "modulesim.h"
#include "mpthread.h"
#include "signal_log.h"
#include "test_clock.h"
#include "test_paths.h"

#include <QMetaType>
#include <QTemporaryDir>

class DebugCapture;

Q_DECLARE_METATYPE(ModuleConfig)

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

// An engine with a test clock on the port of a module imitation linked as
// COM5, in a configuration location of its own, and a folder for images.
// The clock awaits the module's answer before each reply read.
class Bench
{
public:
    explicit Bench(const ModuleConfig &config, bool start_virtual = false);
    ~Bench();

    bool ready() const { return ok; }

    // Commands that the test itself sent so far are none of the engine's:
    // their answers are not awaited.
    void forget_answers() { answer.forget(); }

    // Starts the worker and waits for its first look: the worker clears the
    // request when it starts, so a request made before that would be lost.
    bool start();

    bool open();

    // size >= 0: a file of test_image(size, seed); no_path: an empty path;
    // missing: a path where no file is.
    static constexpr int no_path = -1;
    static constexpr int missing = -2;
    QString image_path(const QString &name, int size, int seed);

    // Lets the engine's time run virtually at the point that `quiet` names;
    // false when that point did not come within 10 s (the time then runs
    // virtually anyway, so that the engine ends soon).
    bool go_quiet(const Quiet &quiet, const DebugCapture *debug = nullptr);

    TemporaryConfigHome home;
    ModuleSim sim;
    MPThread engine;
    TestClock *clock; // owned by the engine
    SignalLog log;
    QTemporaryDir images;

private:
    ModuleAnswer answer { &sim };
    bool ok = false;
};

#endif
