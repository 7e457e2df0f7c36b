#include "engine_wait.h"

#include "qextserialport.h"

#include <chrono>

EngineWait::~EngineWait() = default;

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
