#include "engine_wait.h"

#include "qextserialport.h"

#include <chrono>

EngineWait::~EngineWait() = default;

void EngineWait::wait_for_input_after_stop(QextSerialPort *port, int ms)
{
    if (port && port->isOpen())
        port->waitForReadyRead(ms);
}

PollLimit::PollLimit(EngineWait *wait, int polls, int poll_ms)
    : wait(wait), left(polls), deadline(wait->now_ms() + qint64(polls) * poll_ms)
{
}

// The clock counts whole milliseconds and the limit began somewhere within
// one, so it ends only once the clock has passed the deadline: never before
// the whole time.
bool PollLimit::next()
{
    if (left <= 0 || wait->now_ms() > deadline)
        return false;
    --left;
    return true;
}

void RealWait::pause(int ms)
{
    std::unique_lock<std::mutex> locker(mutex);
    woken.wait_for(locker, std::chrono::milliseconds(ms), [this] { return interrupted; });
}

// A poll of at most ms on the port's descriptor: short enough that a stop
// needs no wake-up of its own.
void RealWait::wait_for_input(QextSerialPort *port, int ms)
{
    {
        std::lock_guard<std::mutex> locker(mutex);
        if (interrupted)
            return;
    }
    if (port && port->isOpen())
        port->waitForReadyRead(ms);
    else
        pause(ms);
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
