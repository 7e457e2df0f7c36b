#include "stop_signals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int handled[] = { SIGTERM, SIGINT, SIGHUP };

// Made once and never closed, so that a handler can never write to a
// descriptor that has been closed or given to something else. The write
// end is read by the handler, in whichever thread the signal lands.
int read_end = -1;
std::atomic<int> write_end { -1 };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free descriptor");

void on_signal(int)
{
    const int saved = errno;
    const char byte = 1;
    const ssize_t written = ::write(write_end.load(), &byte, 1);
    Q_UNUSED(written); // a full pipe already holds a byte that will be seen
    errno = saved;
}

} // namespace

void StopSignals::install()
{
    // The debug lines go wherever the program's output goes. When that is a
    // pipe whose reader has gone (a pager that was quit, a log viewer that
    // was closed), a write is to fail quietly, not end the program in the
    // middle of a run.
    ::signal(SIGPIPE, SIG_IGN);

    if (read_end >= 0)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    read_end = ends[0];
    write_end.store(ends[1]);

    for (const int signal : handled) {
        struct sigaction previous;
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    if (read_end < 0)
        return;
    notifier = new QSocketNotifier(read_end, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::take_bytes);
}

// The handlers and the pipe stay: a signal from here on is only a byte that
// nobody reads.
StopSignals::~StopSignals()
{
    delete notifier;
}

void StopSignals::take_bytes()
{
    char bytes[64];
    while (::read(read_end, bytes, sizeof bytes) > 0) {
    }
    emit received();
}

#else

void StopSignals::install()
{
}

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
}

StopSignals::~StopSignals() = default;

void StopSignals::take_bytes()
{
}

#endif
