#include "tool_main.h"

#include "dialog.h"
#include "stop_signals.h"

#include <QApplication>

int tool_main(int argc, char *argv[], const std::function<void(Dialog *)> &shown)
{
    // Before anything else, so that a stop signal at any moment from here on
    // ends the program in order (one that comes during start-up is taken
    // once the event loop runs), and a closed output pipe ends nothing.
    StopSignals::install();
    QApplication a(argc, argv);
    StopSignals stop_signals;
    Dialog w;
    QObject::connect(&stop_signals, &StopSignals::received, &w, &QWidget::close);
    w.show();
    if (shown)
        shown(&w);
    return a.exec();
}
