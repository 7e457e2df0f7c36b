#include "tool_main.h"

#include "dialog.h"
#include "stop_signals.h"

#include <QApplication>

int tool_main(int argc, char *argv[], const std::function<void(Dialog *)> &shown)
{
    QApplication a(argc, argv);
    // Made before the dialog and gone after it: a signal that comes while
    // the dialog stops its engine finds a handler that does no harm.
    StopSignals stop_signals;
    Dialog w;
    QObject::connect(&stop_signals, &StopSignals::received, &w, &QWidget::close);
    w.show();
    if (shown)
        shown(&w);
    return a.exec();
}
