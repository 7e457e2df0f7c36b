/*
 * Records every pause and input wait under a mutex and adds its length to the elapsed time. It
 * hands the wait to a real wait only when virtual mode is off.
 */
#include "virtual_wait.h"

#include <QMutexLocker>

VirtualWait::VirtualWait(bool start_virtual)
    : is_virtual(start_virtual)
{
}

void VirtualWait::pause(int ms)
{
    {
        QMutexLocker locker(&mutex);
        elapsed += ms;
        pause_list.append(ms);
    }
    // The real wait runs after the lock is released, so other threads can read the counters while
    // it waits.
    if (!is_virtual)
        real.pause(ms);
}

void VirtualWait::wait_for_input(QextSerialPort *port, int ms)
{
    {
        QMutexLocker locker(&mutex);
        elapsed += ms;
        ++polls;
    }
    if (!is_virtual)
        real.wait_for_input(port, ms);
}

void VirtualWait::interrupt()
{
    real.interrupt();
}

qint64 VirtualWait::now_ms()
{
    return elapsed_ms();
}

void VirtualWait::set_virtual(bool on)
{
    is_virtual = on;
}

qint64 VirtualWait::elapsed_ms() const
{
    QMutexLocker locker(&mutex);
    return elapsed;
}

qint64 VirtualWait::input_polls() const
{
    QMutexLocker locker(&mutex);
    return polls;
}

QList<int> VirtualWait::pauses() const
{
    QMutexLocker locker(&mutex);
    return pause_list;
}
