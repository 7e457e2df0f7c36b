#ifndef RAWPORT_H
#define RAWPORT_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// A bare raw-mode terminal client, standing in for the tool's side of the line.
class RawPort
{
public:
    explicit RawPort(const QString &path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio;
        if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~RawPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RawPort(const RawPort &) = delete;
    RawPort &operator=(const RawPort &) = delete;

    bool isOpen() const { return fd >= 0; }

    bool write(const QByteArray &bytes)
    {
        return fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until `count` bytes have come or timeoutMs has passed.
    QByteArray read(int count, int timeoutMs)
    {
        QByteArray result;
        QElapsedTimer timer;
        timer.start();
        while (result.size() < count) {
            const int left = timeoutMs - int(timer.elapsed());
            if (left <= 0 || !waitReadable(left))
                break;
            char buffer[4096];
            const size_t want = std::min(sizeof buffer, size_t(count - result.size()));
            const ssize_t n = ::read(fd, buffer, want);
            if (n <= 0)
                break;
            result.append(buffer, int(n));
        }
        return result;
    }

    // Everything that comes within ms.
    QByteArray readFor(int ms) { return read(1 << 20, ms); }

    // Reads until the input ends with `tail` or timeoutMs has passed.
    QByteArray readUntil(const QByteArray &tail, int timeoutMs)
    {
        QByteArray result;
        QElapsedTimer timer;
        timer.start();
        while (!result.endsWith(tail)) {
            const QByteArray piece = read(1, timeoutMs - int(timer.elapsed()));
            if (piece.isEmpty())
                break;
            result += piece;
        }
        return result;
    }

    // True when the other side has gone within timeoutMs (hang-up or error).
    bool hungUp(int timeoutMs)
    {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
            return false;
        char byte;
        return (entry.revents & (POLLHUP | POLLERR)) || ::read(fd, &byte, 1) <= 0;
    }

private:
    bool waitReadable(int timeoutMs)
    {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, timeoutMs) > 0 && (entry.revents & POLLIN);
    }

    int fd = -1;
};

#endif
