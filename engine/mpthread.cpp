/*
 * Creates the engine with a real-time wait, stops it and frees the port on destruction, and hands
 * a run request from the GUI thread to the worker. __start_flash copies a request and raises
 * start_flag under request_lock; the worker reads it through the accessors and lowers it with
 * clear_start_flag.
 */
#include "mpthread.h"

#include "engine_wait.h"
#include "qextserialport.h"

#include <QMutexLocker>

MPThread::MPThread(QObject *parent)
    : QThread(parent), wait(new RealWait)
{
}

MPThread::~MPThread()
{
    // The worker must have finished before the port it reads and writes is deleted.
    stop();
    delete serial_port;
}

void MPThread::stop()
{
    // Disconnected first: whatever the worker still emits while it winds
    // down goes nowhere.
    disconnect(this, nullptr, nullptr, nullptr);
    stop_flag.store(true, std::memory_order_release);
    // The flag is set first, so a worker woken from its wait sees the stop.
    wait->interrupt();
    QThread::wait();
}

bool MPThread::stop_requested() const
{
    return stop_flag.load(std::memory_order_acquire);
}

void MPThread::set_wait(std::unique_ptr<EngineWait> replacement)
{
    // The worker reads this pointer without a lock, so it is replaced only before start().
    wait = std::move(replacement);
}

flash_parameter MPThread::requested_param() const
{
    QMutexLocker locker(&request_lock);
    return param;
}

bool MPThread::requested_burn() const
{
    QMutexLocker locker(&request_lock);
    return burn_flag;
}

bool MPThread::start_requested() const
{
    QMutexLocker locker(&request_lock);
    return start_flag;
}

QextSerialPort *MPThread::port() const
{
    return serial_port;
}

qint64 MPThread::image_bytes_read() const
{
    return last_image_read.load();
}

int MPThread::__start_flash(flash_parameter request, bool burn)
{
    // Everything is written under one lock, so the worker never reads a half-copied request.
    QMutexLocker locker(&request_lock);
    param.fw.flash_addr = request.fw.flash_addr;
    param.fw.erase_len = request.fw.erase_len;
    param.fw.img_path = request.fw.img_path;
    param.fs.flash_addr = request.fs.flash_addr;
    param.fs.erase_len = request.fs.erase_len;
    param.fs.img_path = request.fs.img_path;
    burn_flag = burn;
    start_flag = true;
    return 0;
}

void MPThread::clear_start_flag()
{
    QMutexLocker locker(&request_lock);
    start_flag = false;
}

void MPThread::pause(Wait which)
{
    if (!stop_requested())
        wait->pause(which);
}
