#ifndef STOP_SIGNALS_H
#define STOP_SIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into received(), emitted in the GUI
// thread by its event loop, so that they can end the program the way
// closing the window does. The handler only writes one byte into a pipe;
// a socket notifier on the pipe's other end emits the signal. A signal
// that was ignored when the program started (as under nohup) stays
// ignored. One object at a time; it puts the previous handlers back when
// it is destroyed.
class StopSignals : public QObject
{
    Q_OBJECT

public:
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
