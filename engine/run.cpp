#include "mpthread.h"

#include "timing.h"

#include <QDebug>

void MPThread::run()
{
    clear_start_flag();
    int fw_only = 0;
    qDebug() << "run";

    while (!stop_requested()) {
        pause(Timing::idle_look_ms);
        if (stop_requested())
            break;
        if (!start_requested())
            continue;
        perform_run(&fw_only);
    }
}

void MPThread::perform_run(int *)
{
    clear_start_flag();
}
