#ifndef ENGINE_WAIT_H
#define ENGINE_WAIT_H

#include "timing.h"

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

class QextSerialPort;

// Where the engine waits of its own accord. The worker asks it for every
// pause and every poll of the serial line, each named by its wait, and
// measures its poll limits with its clock; tests put virtual time in its
// place. A stop request interrupts whatever wait is in progress. Every wait
// lasts Timing::wait_ms(wait).
//
// The port itself may wait too, outside this class and holding its lock:
// a write for room on the line (up to a second), and a flush until the
// written bytes have left. A stop does not cut those short.
class EngineWait
{
public:
    virtual ~EngineWait();

    // Pauses for the wait's time, or less when a stop is requested.
    virtual void pause(Wait wait) = 0;

    // Waits at most the wait's time for input on the port; returns as soon
    // as input is there or a stop is requested.
    virtual void wait_for_input(Wait wait, QextSerialPort *port) = 0;

    // Ends the wait in progress and every later one at once.
    virtual void interrupt() = 0;

    // Waits at most the wait's time for input on the port, also once a stop
    // has been requested: the short grace that a stop gives an answer
    // already on its way. By default a real wait on the port itself.
    virtual void wait_for_input_after_stop(Wait wait, QextSerialPort *port);

    // Monotonic time in milliseconds. A limit of N polls of m ms ends once
    // N * m ms of it have passed, however long each poll really took.
    virtual qint64 now_ms() = 0;
};

// A limit of `polls` polls of the named wait, measured by the clock of the
// engine's wait: it runs out after that many polls or that much time,
// whichever comes first, so a poll that overruns under load does not
// stretch the limit.
class PollLimit
{
public:
    PollLimit(EngineWait *clock, Wait wait, int polls);

    // Takes the next poll; false when the limit has run out.
    bool next();

private:
    EngineWait *clock;
    int left;
    qint64 deadline;
};

// Waits for real.
class RealWait : public EngineWait
{
public:
    void pause(Wait wait) override;
    void wait_for_input(Wait wait, QextSerialPort *port) override;
    void interrupt() override;
    qint64 now_ms() override;

private:
    void sleep(int ms);

    std::mutex mutex;
    std::condition_variable woken;
    bool interrupted = false;
};

#endif
