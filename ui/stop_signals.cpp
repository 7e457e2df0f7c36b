#include "stop_signals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int handled[] = { SIGTERM, SIGINT, SIGHUP };
const int handled_count = sizeof handled / sizeof handled[0];

int signal_pipe[2] = { -1, -1 };
struct sigaction previous[handled_count];
bool installed[handled_count] = {};

void on_signal(int)
{
    const int saved = errno;
    const char byte = 1;
    const ssize_t written = ::write(signal_pipe[1], &byte, 1);
    Q_UNUSED(written); // a full pipe already holds a byte that will be seen
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signal_pipe[0] = signal_pipe[1] = -1;
        return;
    }
    notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::take_bytes);

    for (int i = 0; i < handled_count; ++i) {
        if (::sigaction(handled[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed[i] = ::sigaction(handled[i], &action, nullptr) == 0;
    }
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < handled_count; ++i) {
        if (installed[i])
            ::sigaction(handled[i], &previous[i], nullptr);
        installed[i] = false;
    }
    delete notifier;
    for (int &fd : signal_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void StopSignals::take_bytes()
{
    char bytes[64];
    while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    emit received();
}

#else

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
}

StopSignals::~StopSignals() = default;

void StopSignals::take_bytes()
{
}

#endif
