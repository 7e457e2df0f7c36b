#include "virtual_wait.h"

#include <QMutexLocker>

void VirtualWait::pause(int ms)
{
    QMutexLocker locker(&mutex);
    elapsed += ms;
    pause_list.append(ms);
}

void VirtualWait::wait_for_input(QextSerialPort *, int ms)
{
    QMutexLocker locker(&mutex);
    elapsed += ms;
    ++polls;
}

void VirtualWait::interrupt()
{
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
