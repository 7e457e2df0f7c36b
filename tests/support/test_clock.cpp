/*
 * Implements the test clock's waits. Pauses and waits for input first go through before(), which
 * notes the first idle look and may hold the worker. They then add the wait's nominal time to
 * elapsed and take a real wait only when the mode calls for one. Last, they run the after-wait
 * hook. One mutex guards the counters, the pause record and the hold flags. A single condition
 * variable wakes both the held worker and any test thread waiting for a hold or the first look.
 */
#include "test_clock.h"

#include "mpthread.h"

#include <QByteArray>
#include <QString>

bool operator==(const TimedWait &a, const TimedWait &b)
{
    return a.wait == b.wait && a.ms == b.ms;
}

// QTest deletes the string that toString returns, so it must be a fresh qstrdup copy.
char *toString(const TimedWait &pause)
{
    return qstrdup(QStringLiteral("%1 %2 ms").arg(QLatin1String(wait_name(pause.wait))).arg(pause.ms).toUtf8());
}

QList<TimedWait> repeated(Wait wait, int ms, int count)
{
    QList<TimedWait> list;
    for (int i = 0; i < count; ++i)
        list.append({ wait, ms });
    return list;
}

const char *wait_name(Wait wait)
{
    switch (wait) {
    case Wait::idle_look:
        return "idle_look";
    case Wait::mac_settle:
        return "mac_settle";
    case Wait::mac_reply:
        return "mac_reply";
    case Wait::mac_retry:
        return "mac_retry";
    case Wait::wake_reply:
        return "wake_reply";
    case Wait::byte_poll:
        return "byte_poll";
    case Wait::xmodem_start:
        return "xmodem_start";
    case Wait::xmodem_second_can:
        return "xmodem_second_can";
    case Wait::xmodem_answer:
        return "xmodem_answer";
    case Wait::xmodem_stop_answer:
        return "xmodem_stop_answer";
    case Wait::xmodem_end_reply:
        return "xmodem_end_reply";
    case Wait::erase_reply:
        return "erase_reply";
    case Wait::write_reply:
        return "write_reply";
    }
    return "unknown wait";
}

TestClock::TestClock(bool start_virtual)
    : is_virtual(start_virtual)
{
}

TestClock *TestClock::put_in(MPThread *engine, bool start_virtual)
{
    auto *clock = new TestClock(start_virtual);
    // The engine takes ownership through the unique_ptr, so the caller must never delete the
    // pointer it gets back.
    engine->set_wait(std::unique_ptr<EngineWait>(clock));
    return clock;
}

void TestClock::pause(Wait wait)
{
    before(wait);
    {
        std::lock_guard<std::mutex> locker(mutex);
        // elapsed grows by the nominal time in both modes, so now_ms is the same on a fast machine
        // and on a slow one.
        elapsed += Timing::wait_ms(wait);
        pause_list.append({ wait, Timing::wait_ms(wait) });
    }
    if (!is_virtual || wait == Wait::idle_look)
        real.pause(wait);
    after(wait);
}

void TestClock::wait_for_input(Wait wait, QextSerialPort *port)
{
    before(wait);
    count_poll(wait);
    // In virtual mode no input is awaited; the poll is only counted, so loops bounded by a number
    // of polls run through at once.
    if (!is_virtual)
        real.wait_for_input(wait, port);
    after(wait);
}

// The grace after a stop: no hold, since the stop has ended every hold.
void TestClock::wait_for_input_after_stop(Wait wait, QextSerialPort *port)
{
    count_poll(wait);
    if (!is_virtual)
        EngineWait::wait_for_input_after_stop(wait, port);
    after(wait);
}

void TestClock::interrupt()
{
    {
        std::lock_guard<std::mutex> locker(mutex);
        interrupted = true;
    }
    changed.notify_all();
    real.interrupt();
}

qint64 TestClock::now_ms()
{
    std::lock_guard<std::mutex> locker(mutex);
    return elapsed;
}

void TestClock::set_virtual(bool on)
{
    // is_virtual is atomic, so a test thread can switch it while the worker reads it between
    // waits.
    is_virtual = on;
}

void TestClock::set_after_wait(const std::function<void(Wait)> &hook)
{
    // The worker reads after_wait without a lock, which is why the hook has to be set before the
    // worker starts.
    after_wait = hook;
}

void TestClock::hold_at(Wait wait)
{
    hold_at([wait](Wait current) { return current == wait; });
}

void TestClock::hold_at(const std::function<bool(Wait)> &condition)
{
    std::lock_guard<std::mutex> locker(mutex);
    hold_condition = condition;
    // Resetting held and released means each hold_at arms exactly one hold. After it fires, held
    // stays true and before() skips every further check until hold_at is called again.
    held = false;
    released = false;
}

bool TestClock::wait_held(int timeout_ms)
{
    std::unique_lock<std::mutex> locker(mutex);
    return changed.wait_for(locker, std::chrono::milliseconds(timeout_ms), [this] { return held; });
}

bool TestClock::is_held() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return held;
}

void TestClock::release()
{
    {
        std::lock_guard<std::mutex> locker(mutex);
        released = true;
    }
    changed.notify_all();
}

bool TestClock::is_interrupted() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return interrupted;
}

bool TestClock::wait_first_look(int timeout_ms)
{
    std::unique_lock<std::mutex> locker(mutex);
    return changed.wait_for(locker, std::chrono::milliseconds(timeout_ms), [this] { return looked; });
}

QList<TimedWait> TestClock::pauses() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return pause_list;
}

int TestClock::pause_count() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return pause_list.size();
}

qint64 TestClock::input_polls() const
{
    std::lock_guard<std::mutex> locker(mutex);
    qint64 total = 0;
    for (const auto &entry : polls)
        total += entry.second;
    return total;
}

qint64 TestClock::input_polls(Wait wait) const
{
    std::lock_guard<std::mutex> locker(mutex);
    const auto found = polls.find(wait);
    return found == polls.end() ? 0 : found->second;
}

qint64 TestClock::input_ms() const
{
    std::lock_guard<std::mutex> locker(mutex);
    qint64 total = 0;
    for (const auto &entry : polls)
        total += entry.second * Timing::wait_ms(entry.first);
    return total;
}

qint64 TestClock::input_ms(Wait wait) const
{
    // Worked out from the poll count; for example, 5 polls of a wait worth 10 ms give 50.
    return input_polls(wait) * Timing::wait_ms(wait);
}

// Notes the first look, then holds the worker if the test asked for a hold
// at this wait. The condition is asked without the lock: it may look at the
// module imitation or at the clock itself.
void TestClock::before(Wait wait)
{
    std::function<bool(Wait)> condition;
    {
        std::lock_guard<std::mutex> locker(mutex);
        if (wait == Wait::idle_look && !looked) {
            looked = true;
            changed.notify_all();
        }
        // No hold is tried once a hold has happened, after an interrupt, or when no condition is
        // set.
        if (held || interrupted || !hold_condition)
            return;
        condition = hold_condition;
    }
    if (!condition(wait))
        return;
    std::unique_lock<std::mutex> locker(mutex);
    held = true;
    changed.notify_all();
    // The predicate form means that a release() or interrupt() arriving while the lock was free
    // still ends the hold at once.
    changed.wait(locker, [this] { return released || interrupted; });
}

void TestClock::after(Wait wait)
{
    if (after_wait)
        after_wait(wait);
}

void TestClock::count_poll(Wait wait)
{
    std::lock_guard<std::mutex> locker(mutex);
    // A poll advances elapsed just as a pause does, but it is recorded only in polls, so pauses()
    // and pause_count() never include it.
    elapsed += Timing::wait_ms(wait);
    ++polls[wait];
}
