#ifndef VIRTUAL_WAIT_H
#define VIRTUAL_WAIT_H

#include "engine_wait.h"

#include <QList>
#include <QMutex>

// Virtual time for the engine: every pause and poll returns at once and only
// counts the time it stands for, so waits of many seconds take none.
class VirtualWait : public EngineWait
{
public:
    void pause(int ms) override;
    void wait_for_input(QextSerialPort *port, int ms) override;
    void interrupt() override;

    qint64 elapsed_ms() const;   // all virtual time spent
    qint64 input_polls() const;  // number of waits for input
    QList<int> pauses() const;   // every pause, in order

private:
    mutable QMutex mutex;
    qint64 elapsed = 0;
    qint64 polls = 0;
    QList<int> pause_list;
};

#endif
