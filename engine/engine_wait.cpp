#include "engine_wait.h"

#include "qextserialport.h"

#include <chrono>

EngineWait::~EngineWait() = default;

void EngineWait::wait_for_input_after_stop(Wait wait, QextSerialPort *port)
{
    if (port && port->isOpen())
        port->waitForReadyRead(Timing::wait_ms(wait));
}

PollLimit::PollLimit(EngineWait *clock, Wait wait, int polls)
    : clock(clock), left(polls), deadline(clock->now_ms() + qint64(polls) * Timing::wait_ms(wait))
{
}

// The clock counts whole milliseconds and the limit began somewhere within
// one, so it ends only once the clock has passed the deadline: never before
// the whole time.
bool PollLimit::next()
{
    if (left <= 0 || clock->now_ms() > deadline)
        return false;
    --left;
    return true;
}

void RealWait::pause(Wait wait)
{
    sleep(Timing::wait_ms(wait));
}

// A poll of the port's descriptor, as short as a poll of the wait: short
// enough that a stop needs no wake-up of its own.
void RealWait::wait_for_input(Wait wait, QextSerialPort *port)
{
    {
        std::lock_guard<std::mutex> locker(mutex);
        if (interrupted)
            return;
    }
    if (port && port->isOpen())
        port->waitForReadyRead(Timing::wait_ms(wait));
    else
        sleep(Timing::wait_ms(wait));
}

void RealWait::sleep(int ms)
{
    std::unique_lock<std::mutex> locker(mutex);
    woken.wait_for(locker, std::chrono::milliseconds(ms), [this] { return interrupted; });
}

void RealWait::interrupt()
{
    {
        std::lock_guard<std::mutex> locker(mutex);
        interrupted = true;
    }
    woken.notify_all();
}

qint64 RealWait::now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
