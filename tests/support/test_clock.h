#ifndef TEST_CLOCK_H
#define TEST_CLOCK_H

#include "engine_wait.h"

#include <QList>
#include <QMetaType>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

class MPThread;

// A pause as the clock took it: which wait, and the time it stood for.
struct TimedWait
{
    Wait wait;
    int ms;
};
Q_DECLARE_METATYPE(TimedWait)
bool operator==(const TimedWait &a, const TimedWait &b);
// For the messages of QCOMPARE.
char *toString(const TimedWait &pause);
// `count` pauses of the same wait.
QList<TimedWait> repeated(Wait wait, int ms, int count);
const char *wait_name(Wait wait);

// The engine's time in tests. Every wait is told apart by its name.
//
// Time: in real mode each wait lasts as long as in production, so that a
// live module imitation has time to answer; in virtual mode each returns at
// once and only counts the time it stands for, so that waits of many
// seconds take none. Either way the clock (now_ms) is the time the waits
// stood for: poll limits depend on the number of polls, never on the
// machine's speed. An idle worker looks for requests at its real pace even
// in virtual time, so that it never spins.
//
// Holds: hold_at() stops the worker in the first wait that it names, before
// the wait is taken, until release() or a stop request.
//
// After every wait, before the worker goes on, a hook that the test sets
// may act (await the module's answer, send it a command, switch the time).
//
// Pauses are recorded with their names; waits for input are counted, and
// their time summed, per name.
class TestClock : public EngineWait
{
public:
    explicit TestClock(bool start_virtual = false);

    // A new clock as the engine's wait; the engine owns it. Before the
    // engine's thread starts.
    static TestClock *put_in(MPThread *engine, bool start_virtual = false);

    void pause(Wait wait) override;
    void wait_for_input(Wait wait, QextSerialPort *port) override;
    void wait_for_input_after_stop(Wait wait, QextSerialPort *port) override;
    void interrupt() override;
    qint64 now_ms() override;

    void set_virtual(bool on);

    // Runs in the worker after every wait. Set it before the worker starts.
    void set_after_wait(const std::function<void(Wait wait)> &hook);

    void hold_at(Wait wait);
    void hold_at(const std::function<bool(Wait wait)> &condition);
    bool wait_held(int timeout_ms);
    bool is_held() const;
    void release();
    bool is_interrupted() const;

    // Until the worker has begun its first look for a request: from then on
    // a request is no longer wiped by the worker's start.
    bool wait_first_look(int timeout_ms);

    QList<TimedWait> pauses() const; // every pause, in order
    int pause_count() const;
    // Waits for input: their number and the time they stood for, of every
    // name or of one.
    qint64 input_polls() const;
    qint64 input_polls(Wait wait) const;
    qint64 input_ms() const;
    qint64 input_ms(Wait wait) const;

private:
    void before(Wait wait);
    void after(Wait wait);
    void count_poll(Wait wait);

    RealWait real;
    std::atomic<bool> is_virtual;
    std::function<void(Wait)> after_wait;

    mutable std::mutex mutex; // guards everything below
    std::condition_variable changed;
    qint64 elapsed = 0;
    QList<TimedWait> pause_list;
    std::map<Wait, qint64> polls; // waits for input taken, by name
    std::function<bool(Wait)> hold_condition;
    bool held = false;
    bool released = false;
    bool interrupted = false;
    bool looked = false;
};

#endif
