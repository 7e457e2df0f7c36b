#include "qextserialport.h"

#include "commap.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t speedFor(long rate)
{
    switch (rate) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    default: return B0;
    }
}

tcflag_t dataBitsFlag(DataBitsType bits)
{
    switch (bits) {
    case DATA_5: return CS5;
    case DATA_6: return CS6;
    case DATA_7: return CS7;
    case DATA_8: break;
    }
    return CS8;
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
    if (isOpen())
        return false;

    const QString path = ComMap::resolve(name);
    if (path.isEmpty()) {
        setErrorString(QStringLiteral("no serial port named \"%1\"").arg(name));
        return false;
    }

    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if ((mode & ReadWrite) == ReadWrite)
        flags |= O_RDWR;
    else if (mode & WriteOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;

    fd = ::open(path.toLocal8Bit().constData(), flags);
    if (fd < 0) {
        setErrorString(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (!configure()) {
        ::close(fd);
        fd = -1;
        return false;
    }
    return QIODevice::open(mode | Unbuffered);
}

// Raw 8N1 (or as set) at the requested rate, no flow control, DTR on and RTS
// off, and the driver's low-latency mode where it has one.
bool QextSerialPort::configure()
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        setErrorString(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= dataBitsFlag(port_settings.DataBits);
    if (port_settings.Parity != PAR_NONE)
        tio.c_cflag |= PARENB;
    if (port_settings.Parity == PAR_ODD)
        tio.c_cflag |= PARODD;
    if (port_settings.StopBits == STOP_2)
        tio.c_cflag |= CSTOPB;
    if (port_settings.FlowControl == FLOW_HARDWARE)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (port_settings.FlowControl == FLOW_XONXOFF)
        tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    const speed_t speed = speedFor(port_settings.BaudRate);
    if (speed == B0) {
        setErrorString(QStringLiteral("unsupported baud rate %1").arg(port_settings.BaudRate));
        return false;
    }
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        setErrorString(QString::fromLocal8Bit(strerror(errno)));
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
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (isOpen())
        QIODevice::close();
}

bool QextSerialPort::flush()
{
    QMutexLocker locker(&lock);
    if (fd < 0)
        return false;
    while (tcdrain(fd) != 0) {
        if (errno != EINTR)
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
    if (fd < 0)
        return 0;
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return count;
}

// Waits at most msecs for input. A line that has gone away (hang-up or error
// without data) does not end the wait early, so that callers counting their
// polls keep their timing.
bool QextSerialPort::waitForReadyRead(int msecs)
{
    int descriptor;
    {
        QMutexLocker locker(&lock);
        descriptor = fd;
    }
    if (descriptor < 0)
        return false;
    pollfd entry;
    entry.fd = descriptor;
    entry.events = POLLIN;
    entry.revents = 0;
    const int ready = ::poll(&entry, 1, msecs);
    if (ready > 0 && (entry.revents & POLLIN) && bytesAvailable() > 0)
        return true;
    if (ready > 0 && msecs > 0)
        usleep(static_cast<useconds_t>(msecs) * 1000);
    return false;
}

qint64 QextSerialPort::readData(char *data, qint64 maxSize)
{
    QMutexLocker locker(&lock);
    if (fd < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::read(fd, data, static_cast<size_t>(maxSize));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

// Hands over every byte: a partial write goes on with the rest, waiting for
// room on the line when the driver's buffer is full.
qint64 QextSerialPort::writeData(const char *data, qint64 maxSize)
{
    QMutexLocker locker(&lock);
    if (fd < 0)
        return -1;
    qint64 written = 0;
    while (written < maxSize) {
        const ssize_t n = ::write(fd, data + written, static_cast<size_t>(maxSize - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry;
            entry.fd = fd;
            entry.events = POLLOUT;
            entry.revents = 0;
            if (::poll(&entry, 1, 1000) > 0 && (entry.revents & POLLOUT))
                continue;
        }
        break;
    }
    return written > 0 ? written : -1;
}
