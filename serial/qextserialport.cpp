#include "qextserialport.h"

#include "commap.h"
#include "linesettings.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QScopedValueRollback>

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
const int writeRoomMs = 1000;
// The longest stretch for which a wait for input holds the port's lock, so
// that a close from another thread is never kept waiting longer.
const int inputSliceMs = 10;
// What poll() reports of a device that has hung up or gone.
const short hangUpEvents = POLLHUP | POLLERR | POLLNVAL;

QString errorText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

} // namespace

QextSerialPort::QextSerialPort(const QString &name, const PortSettings &settings,
                               QueryMode mode, QObject *parent)
    : QIODevice(parent), name(name), portSettings(settings), portQueryMode(mode)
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
    return portSettings;
}

QextSerialPort::QueryMode QextSerialPort::queryMode() const
{
    return portQueryMode;
}

bool QextSerialPort::open(OpenMode mode)
{
    QMutexLocker locker(&lock);
    if (fd >= 0)
        return false;

    const QString path = ComMap::resolve(name);
    if (path.isEmpty()) {
        setErrorString(QStringLiteral("no serial port named \"%1\"").arg(name));
        return false;
    }

    if (!takeDevice(path, mode))
        return false;
    if (!configure() || !QIODevice::open(mode | Unbuffered)) {
        releaseDevice(TerminalPresent);
        return false;
    }
    return true;
}

// Opens the device for this port alone. A port that someone else holds is
// left exactly as it is: no mode, no setting, no modem line, no flush. The
// terminal's exclusive mode turns later openers away in the kernel already
// (EBUSY), except root: so a terminal already in exclusive mode counts as
// in use, whoever set it, and the lock keeps out those who only lock. The
// descriptor becomes the port's only once it holds both.
bool QextSerialPort::takeDevice(const QString &path, OpenMode mode)
{
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if ((mode & ReadWrite) == ReadWrite)
        flags |= O_RDWR;
    else if (mode & WriteOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    const QString inUse = QStringLiteral("in use by another program");
    const auto refuse = [&](int device, const QString &why) {
        if (device >= 0)
            ::close(device);
        setErrorString(why);
        qDebug() << name << path << why;
        return false;
    };

    const int device = ::open(path.toLocal8Bit().constData(), flags);
    if (device < 0)
        return refuse(device, errno == EBUSY ? inUse : errorText(errno));

    int exclusive = 0;
    if (ioctl(device, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return refuse(device, inUse);
    if (::flock(device, LOCK_EX | LOCK_NB) != 0)
        return refuse(device, errno == EWOULDBLOCK ? inUse : errorText(errno));
    if (ioctl(device, TIOCEXCL) != 0)
        return refuse(device, errorText(errno));
    fd = device;
    return true;
}

// Raw line with the port's settings, read back to see that the driver took
// them; then the input and output are flushed, DTR is on and RTS off, and
// the driver's low-latency mode is on where it has one.
bool QextSerialPort::configure()
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        setErrorString(errorText(errno));
        return false;
    }
    if (!lineSettingsApply(&tio, portSettings)) {
        setErrorString(QStringLiteral("unsupported baud rate %1").arg(portSettings.BaudRate));
        return false;
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        setErrorString(errorText(errno));
        return false;
    }
    termios actual;
    if (tcgetattr(fd, &actual) != 0) {
        setErrorString(errorText(errno));
        return false;
    }
    const QStringList differences = lineSettingsDifferences(portSettings, actual);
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
        releaseDevice(TerminalPresent);
    else
        QIODevice::close(); // the device went inside QIODevice's own read or write
}

// Closes the descriptor, which also gives the lock back. A terminal that is
// still there leaves exclusive mode first, so that the next opener is not
// turned away by a terminal that outlives this descriptor (a
// pseudo-terminal does); a device that has gone is asked nothing more. The
// open mode follows, except under QIODevice's own read or write, where
// close() catches up later.
void QextSerialPort::releaseDevice(Terminal terminal)
{
    if (terminal == TerminalPresent)
        ioctl(fd, TIOCNXCL);
    ::close(fd);
    fd = -1;
    if (!insideQIODevice)
        QIODevice::close();
}

void QextSerialPort::dropLine(const QString &why)
{
    qDebug() << name << "line gone:" << why;
    releaseDevice(TerminalGone);
}

// The errors by which a device says that it is no longer there (an
// unplugged adapter) close the port; any other leaves it open.
void QextSerialPort::dropLineIfGone(int error)
{
    if (error == EIO || error == ENXIO || error == ENODEV)
        dropLine(errorText(error));
}

bool QextSerialPort::hungUp()
{
    pollfd entry = { fd, POLLIN, 0 };
    return pollDevice(&entry, 0) > 0 && (entry.revents & hangUpEvents);
}

int QextSerialPort::pollDevice(pollfd *entry, int msecs)
{
    return ::poll(entry, 1, msecs);
}

bool QextSerialPort::isOpen() const
{
    QMutexLocker locker(&lock);
    return fd >= 0;
}

bool QextSerialPort::flush()
{
    QMutexLocker locker(&lock);
    if (fd < 0)
        return false;
    while (tcdrain(fd) != 0) {
        if (errno == EINTR)
            continue;
        dropLineIfGone(errno);
        return false;
    }
    return true;
}

bool QextSerialPort::isSequential() const
{
    return true;
}

// QIODevice makes this a const question, but the answer can be that the
// device has gone, and the port then closes as wherever else that is found:
// the one place where a const function of the port changes it.
qint64 QextSerialPort::bytesAvailable() const
{
    QMutexLocker locker(&lock);
    return fd >= 0 ? const_cast<QextSerialPort *>(this)->available() : 0;
}

// A hung-up terminal refuses the question with EIO.
qint64 QextSerialPort::available()
{
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0) {
        dropLineIfGone(errno);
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
            if (fd < 0)
                return false;
            pollfd entry = { fd, POLLIN, 0 };
            const int slice = int(qMin<qint64>(deadline.remainingTime(), inputSliceMs));
            const int ready = pollDevice(&entry, slice);
            if (ready != 0 && !(ready < 0 && errno == EINTR)) {
                // Input that came before a hang-up is still there to read.
                if (available() > 0)
                    return true;
                if (fd >= 0 && (entry.revents & hangUpEvents))
                    dropLine(QStringLiteral("hang-up"));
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
    if (fd < 0)
        return result;
    char buffer[4096];
    qint64 n;
    while ((n = readSome(buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<int>(n));
    // A hung-up terminal reads as empty: only the poll tells.
    if (result.isEmpty() && fd >= 0 && hungUp())
        dropLine(QStringLiteral("hang-up"));
    return result;
}

qint64 QextSerialPort::readSome(char *data, qint64 maxSize)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, static_cast<size_t>(maxSize));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        dropLineIfGone(errno);
        return -1;
    }
}

qint64 QextSerialPort::readData(char *data, qint64 maxSize)
{
    QMutexLocker locker(&lock);
    if (fd < 0)
        return -1;
    const QScopedValueRollback<bool> inside(insideQIODevice, true);
    const qint64 n = readSome(data, maxSize);
    if (n == 0 && hungUp()) {
        dropLine(QStringLiteral("hang-up"));
        return -1;
    }
    return n;
}

qint64 QextSerialPort::write(const char *data, qint64 maxSize)
{
    QMutexLocker locker(&lock);
    return fd >= 0 ? writeAll(data, maxSize) : -1;
}

qint64 QextSerialPort::writeData(const char *data, qint64 maxSize)
{
    QMutexLocker locker(&lock);
    if (fd < 0)
        return -1;
    const QScopedValueRollback<bool> inside(insideQIODevice, true);
    return writeAll(data, maxSize);
}

// Hands over every byte: a partial write goes on with the rest, waiting for
// room on the line when the driver's buffer is full.
qint64 QextSerialPort::writeAll(const char *data, qint64 maxSize)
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
            if (waitForRoom(writeRoomMs))
                continue;
            break;
        }
        if (n < 0)
            dropLineIfGone(errno);
        break;
    }
    return written > 0 ? written : -1;
}

// A signal that interrupts the wait does not end it.
bool QextSerialPort::waitForRoom(int msecs)
{
    QDeadlineTimer deadline(msecs);
    for (;;) {
        pollfd entry = { fd, POLLOUT, 0 };
        const int ready = pollDevice(&entry, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (entry.revents & hangUpEvents) {
            dropLine(QStringLiteral("hang-up"));
            return false;
        }
        return (entry.revents & POLLOUT) != 0;
    }
}
