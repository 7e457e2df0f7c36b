/*
 * Gives tests two fixtures: a configuration home pointed at a temporary folder through
 * XDG_CONFIG_HOME and put back on destruction, and a raw pseudo-terminal pair whose slave can be
 * linked into the COM map folder under a COM name. The test drives the master side with
 * non-blocking reads and writes. Closing the master early with hang_up imitates an unplugged
 * adapter.
 */
#include "test_paths.h"

#include "commap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

TemporaryConfigHome::TemporaryConfigHome()
    : previous(qgetenv("XDG_CONFIG_HOME")), had_previous(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
}

TemporaryConfigHome::~TemporaryConfigHome()
{
    // Puts back the exact earlier state: a variable that was set, even to an empty value, is
    // restored, and one that was unset is removed again.
    if (had_previous)
        qputenv("XDG_CONFIG_HOME", previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString TemporaryConfigHome::path() const
{
    return dir.path();
}

PtyPair::PtyPair()
{
    char name[256] = {};
    if (openpty(&master_fd, &slave_fd, name, nullptr, nullptr) != 0)
        return;
    termios tio;
    tcgetattr(slave_fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_fd, TCSANOW, &tio);
    // A non-blocking master lets read_master end when poll reports nothing, instead of hanging in
    // read.
    fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);
    path = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    if (master_fd >= 0)
        ::close(master_fd);
    if (slave_fd >= 0)
        ::close(slave_fd);
}

bool PtyPair::isValid() const
{
    return master_fd >= 0;
}

int PtyPair::master() const
{
    return master_fd;
}

int PtyPair::slave() const
{
    return slave_fd;
}

void PtyPair::hang_up()
{
    if (master_fd >= 0)
        ::close(master_fd);
    master_fd = -1;
}

QString PtyPair::slave_path() const
{
    return path;
}

bool PtyPair::link_as(const QString &com_name) const
{
    const QString folder = ComMap::folder();
    QDir().mkpath(folder);
    return QFile::link(path, folder + QLatin1Char('/') + com_name);
}

QByteArray PtyPair::read_master(int ms) const
{
    QByteArray result;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // The remaining budget shrinks with each read. Once it is spent, poll gets a zero timeout,
        // so the loop ends unless data is already waiting.
        const int left = ms - static_cast<int>(timer.elapsed());
        pollfd entry = { master_fd, POLLIN, 0 };
        if (::poll(&entry, 1, left > 0 ? left : 0) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(master_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, static_cast<int>(n));
    }
    return result;
}

bool PtyPair::write_master(const QByteArray &data) const
{
    return ::write(master_fd, data.constData(), static_cast<size_t>(data.size())) == data.size();
}
