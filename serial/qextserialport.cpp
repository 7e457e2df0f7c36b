#include "qextserialport.h"

#include "commap.h"
#include "linesettings.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long a write waits for room on the line before it gives up.
const int write_room_ms = 1000;
// The longest stretch for which a wait for input holds the port's lock, so
// that a close from another thread is never kept waiting longer.
const int input_slice_ms = 10;

// The errors by which a device says that it is no longer there.
bool device_gone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

QString error_text(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

} // namespace

QextSerialPort::QextSerialPort(const QString &name, const PortSettings &settings,
                               QueryMode mode, QObject *parent)
    : QIODevice(parent), name(name), port_settings(settings), query_mode(mode)
{
}

QextSerialPort::~QextSerialPort()
{
    close();
}

QString QextSerialPort::portName() const
{
    return name;
}

PortSettings QextSerialPort::settings() const
{
    return port_settings;
}

QextSerialPort::QueryMode QextSerialPort::queryMode() const
{
    return query_mode;
}

bool QextSerialPort::open(OpenMode mode)
{
    QMutexLocker locker(&lock);
    settle();
    if (fd >= 0)
        return false;

    const QString path = ComMap::resolve(name);
    if (path.isEmpty()) {
        setErrorString(QStringLiteral("no serial port named \"%1\"").arg(name));
        return false;
    }

    if (!take_device(path, mode) || !configure() || !QIODevice::open(mode | Unbuffered)) {
        if (fd >= 0)
            close_device();
        return false;
    }
    return true;
}

// Opens the device for this port alone. A port that someone else holds is
// left exactly as it is: no mode, no setting, no modem line, no flush. The
// terminal's exclusive mode turns later openers away in the kernel already
// (EBUSY), except root: so a terminal already in exclusive mode counts as
// in use, whoever set it, and the lock keeps out those who only lock.
bool QextSerialPort::take_device(const QString &path, OpenMode mode)
{
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if ((mode & ReadWrite) == ReadWrite)
        flags |= O_RDWR;
    else if (mode & WriteOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    fd = ::open(path.toLocal8Bit().constData(), flags);
    if (fd < 0) {
        const int error = errno;
        setErrorString(error == EBUSY ? QStringLiteral("in use by another program") : error_text(error));
        qDebug() << name << path << errorString();
        return false;
    }

    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        ::close(fd);
        fd = -1;
        setErrorString(QStringLiteral("in use by another program"));
        qDebug() << name << path << errorString();
        return false;
    }

    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        setErrorString(error == EWOULDBLOCK ? QStringLiteral("in use by another program") : error_text(error));
        qDebug() << name << path << errorString();
        return false;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        setErrorString(error_text(errno));
        ::close(fd);
        fd = -1;
        return false;
    }
    return true;
}

// Raw line with the port's settings, read back to see that the driver took
// them; then the input and output are flushed, DTR is on and RTS off, and
// the driver's low-latency mode is on where it has one.
bool QextSerialPort::configure()
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        setErrorString(error_text(errno));
        return false;
    }
    if (!line_settings_apply(&tio, port_settings)) {
        setErrorString(QStringLiteral("unsupported baud rate %1").arg(port_settings.BaudRate));
        return false;
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        setErrorString(error_text(errno));
        return false;
    }
    termios actual;
    if (tcgetattr(fd, &actual) != 0) {
        setErrorString(error_text(errno));
        return false;
    }
    const QStringList differences = line_settings_differences(port_settings, actual);
    if (!differences.isEmpty()) {
        setErrorString(differences.join(QStringLiteral(", ")));
        qDebug() << name << "settings not taken:" << errorString();
        return false;
    }
    tcflush(fd, TCIOFLUSH);

    // Modem lines and low latency: not every device has them (a
    // pseudo-terminal has neither), so failures are ignored.
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &dtr);
    ioctl(fd, TIOCMBIC, &rts);
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
    return true;
}

void QextSerialPort::close()
{
    QMutexLocker locker(&lock);
    if (fd >= 0)
        close_device();
    settle();
}

// Out of exclusive mode, so that the next opener is not turned away by a
// terminal that outlives this descriptor (a pseudo-terminal does), then
// closed, which also gives the lock back.
void QextSerialPort::close_device()
{
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    fd = -1;
}

// The device has gone: its descriptor is closed at once and never used
// again. The open mode follows in settle(), since this may run inside
// QIODevice's own read or write.
void QextSerialPort::drop_line(const QString &why)
{
    qDebug() << name << "line gone:" << why;
    ::close(fd);
    fd = -1;
}

void QextSerialPort::settle()
{
    if (fd < 0 && QIODevice::isOpen())
        QIODevice::close();
}

bool QextSerialPort::hung_up()
{
    pollfd entry = { fd, POLLIN, 0 };
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool QextSerialPort::isOpen() const
{
    QMutexLocker locker(&lock);
    return fd >= 0;
}

bool QextSerialPort::flush()
{
    QMutexLocker locker(&lock);
    if (fd < 0) {
        settle();
        return false;
    }
    while (tcdrain(fd) != 0) {
        if (errno == EINTR)
            continue;
        if (device_gone(errno)) {
            drop_line(error_text(errno));
            settle();
        }
        return false;
    }
    return true;
}

bool QextSerialPort::isSequential() const
{
    return true;
}

qint64 QextSerialPort::bytesAvailable() const
{
    QMutexLocker locker(&lock);
    // Finding the device gone closes the port, even when only asked.
    auto *self = const_cast<QextSerialPort *>(this);
    const qint64 count = fd >= 0 ? self->available() : 0;
    self->settle();
    return count;
}

// A hung-up terminal refuses the question with EIO.
qint64 QextSerialPort::available()
{
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0) {
        if (device_gone(errno))
            drop_line(error_text(errno));
        return 0;
    }
    return count > 0 ? count : 0;
}

// Waits at most msecs for input; false at once when the port is closed or
// its device goes away meanwhile.
bool QextSerialPort::waitForReadyRead(int msecs)
{
    QDeadlineTimer deadline(qMax(msecs, 0));
    for (;;) {
        bool spurious = false;
        {
            QMutexLocker locker(&lock);
            if (fd < 0) {
                settle();
                return false;
            }
            pollfd entry = { fd, POLLIN, 0 };
            const int slice = int(qMin<qint64>(deadline.remainingTime(), input_slice_ms));
            const int ready = ::poll(&entry, 1, slice);
            if (ready != 0 && !(ready < 0 && errno == EINTR)) {
                const bool arrived = available() > 0;
                settle();
                if (arrived)
                    return true;
                if (fd < 0)
                    return false;
                spurious = true;
            }
        }
        // Ready without input and without a hang-up: sleep the rest rather
        // than spin on it.
        if (spurious) {
            const qint64 left = deadline.remainingTime();
            if (left > 0)
                usleep(static_cast<useconds_t>(left) * 1000);
            return false;
        }
        if (deadline.hasExpired())
            return false;
    }
}

QByteArray QextSerialPort::readAll()
{
    QMutexLocker locker(&lock);
    QByteArray result;
    if (fd >= 0) {
        char buffer[4096];
        qint64 n;
        while ((n = read_some(buffer, sizeof buffer)) > 0)
            result.append(buffer, static_cast<int>(n));
        // A hung-up terminal reads as empty: only the poll tells.
        if (result.isEmpty() && fd >= 0 && hung_up())
            drop_line(QStringLiteral("hang-up"));
    }
    settle();
    return result;
}

qint64 QextSerialPort::read_some(char *data, qint64 maxSize)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, static_cast<size_t>(maxSize));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (device_gone(errno))
            drop_line(error_text(errno));
        return -1;
    }
}

qint64 QextSerialPort::readData(char *data, qint64 maxSize)
{
    QMutexLocker locker(&lock);
    if (fd < 0)
        return -1;
    const qint64 n = read_some(data, maxSize);
    if (n == 0 && hung_up()) {
        drop_line(QStringLiteral("hang-up"));
        return -1;
    }
    return n;
}

qint64 QextSerialPort::write(const char *data, qint64 maxSize)
{
    QMutexLocker locker(&lock);
    const qint64 written = fd >= 0 ? write_all(data, maxSize) : -1;
    settle();
    return written;
}

qint64 QextSerialPort::writeData(const char *data, qint64 maxSize)
{
    QMutexLocker locker(&lock);
    if (fd < 0)
        return -1;
    return write_all(data, maxSize);
}

// Hands over every byte: a partial write goes on with the rest, waiting for
// room on the line when the driver's buffer is full.
qint64 QextSerialPort::write_all(const char *data, qint64 maxSize)
{
    qint64 written = 0;
    while (written < maxSize && fd >= 0) {
        const ssize_t n = ::write(fd, data + written, static_cast<size_t>(maxSize - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_for_room(write_room_ms))
                continue;
            break;
        }
        if (n < 0 && device_gone(errno))
            drop_line(error_text(errno));
        break;
    }
    return written > 0 ? written : -1;
}

// A signal that interrupts the wait does not end it.
bool QextSerialPort::wait_for_room(int msecs)
{
    QDeadlineTimer deadline(msecs);
    for (;;) {
        pollfd entry = { fd, POLLOUT, 0 };
        const int ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            drop_line(QStringLiteral("hang-up"));
            return false;
        }
        return (entry.revents & POLLOUT) != 0;
    }
}
