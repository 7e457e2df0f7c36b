#ifndef STOP_SIGNALS_H
#define STOP_SIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into received(), emitted in the GUI
// thread by its event loop, so that they can end the program the way
// closing the window does. The handler only writes one byte into a pipe;
// a socket notifier on the pipe's other end emits the signal.
//
// install() puts the handlers in place for the rest of the process, before
// the application object exists: a signal that comes during start-up waits
// in the pipe until a StopSignals object and its event loop take it, and a
// signal that comes while the program ends has nothing left to do. A signal
// that was ignored when the program started (as under nohup) stays ignored.
// It also ignores SIGPIPE, so that output into a closed pipe is lost
// quietly instead of ending the program. One object at a time.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    static void install();

    // Needs the application object, and install() before it: without the
    // handlers the object never emits received().
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void received();

private slots:
    void take_bytes();

private:
    QSocketNotifier *notifier = nullptr;
};

#endif
