// The tool as it is, except that it presses "开始" once the window is shown
// and the engine's worker has begun to look for requests (before that, the
// worker's start would clear the request). Lets a test run the whole program
// as a child process and end it from outside.

#include "dialog.h"
#include "tool_main.h"

#include <QPushButton>
#include <QTimer>

#include <atomic>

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

} // namespace

int main(int argc, char *argv[])
{
    previous_handler = qInstallMessageHandler(watch_messages);
    return tool_main(argc, argv, [](Dialog *dialog) {
        auto *press = new QTimer(dialog);
        QObject::connect(press, &QTimer::timeout, dialog, [dialog, press] {
            if (!worker_running)
                return;
            press->stop();
            dialog->findChild<QPushButton *>(QStringLiteral("burn"))->click();
        });
        press->start(10);
    });
}
