// The tool as it is, except that it presses "开始" once the window is shown
// and the engine's worker has begun to look for requests (before that, the
// worker's start would clear the request), and again whenever a run has
// ended, as an operator would after "MAC获取失败" on a busy machine. Lets a
// test run the whole program as a child process and end it from outside.
// When main has returned it writes "main returned at N" on its error
// output, N the monotonic clock in microseconds, so that the test can tell
// the program's own end from the moment the system has reaped it.
//
// With T7T9_AUTOSTART_SIGTERM_AT_START set in its environment it sends
// itself SIGTERM from inside the application object's constructor, before
// the window is built, and says so on its error output.

#include "dialog.h"
#include "tool_main.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

std::atomic<bool> worker_running { false };
QtMessageHandler previous_handler = nullptr;

// The worker writes "run" once it has cleared the request flag.
void watch_messages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg && text == QLatin1String("run"))
        worker_running = true;
    previous_handler(type, context, text);
}

void report_end()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "main returned at %lld\n", now.tv_sec * 1000000LL + now.tv_nsec / 1000);
}

// Runs inside the application object's constructor.
void stop_at_start()
{
    if (!qEnvironmentVariableIsSet("T7T9_AUTOSTART_SIGTERM_AT_START"))
        return;
    std::fprintf(stderr, "SIGTERM at start\n");
    std::raise(SIGTERM);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(stop_at_start)

int main(int argc, char *argv[])
{
    previous_handler = qInstallMessageHandler(watch_messages);
    std::atexit(report_end);
    return tool_main(argc, argv, [](Dialog *dialog) {
        auto *start = dialog->findChild<QPushButton *>(QStringLiteral("burn"));
        auto *press = new QTimer(dialog);
        QObject::connect(press, &QTimer::timeout, start, [start] {
            if (worker_running && start->isEnabled())
                start->click(); // disabled from here until the run ends
        });
        press->start(10);
    });
}
