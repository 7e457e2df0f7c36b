#ifndef VIRTUAL_WAIT_H
#define VIRTUAL_WAIT_H

#include "engine_wait.h"

#include <QList>
#include <QMutex>

#include <atomic>

// Time for the engine under test. In virtual mode every pause and poll
// returns at once and only counts the time it stands for, so waits of many
// seconds take none. In real mode it waits like the production wait, so a
// live module imitation has time to answer; a test switches to virtual time
// once the module has gone quiet (for example after the command that it will
// never answer). Pauses and polls are counted in both modes.
class VirtualWait : public EngineWait
{
public:
    explicit VirtualWait(bool start_virtual = true);

    void pause(int ms) override;
    void wait_for_input(QextSerialPort *port, int ms) override;
    void interrupt() override;
    // The time the waits stood for, in either mode: poll limits in tests
    // depend on the number of polls, never on the machine's speed.
    qint64 now_ms() override;

    void set_virtual(bool on);

    qint64 elapsed_ms() const;  // all time the waits stood for
    qint64 input_polls() const; // number of waits for input
    QList<int> pauses() const;  // every pause, in order

private:
    RealWait real;
    std::atomic<bool> is_virtual;
    mutable QMutex mutex;
    qint64 elapsed = 0;
    qint64 polls = 0;
    QList<int> pause_list;
};

#endif
