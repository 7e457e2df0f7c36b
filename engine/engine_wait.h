#ifndef ENGINE_WAIT_H
#define ENGINE_WAIT_H

#include <condition_variable>
#include <mutex>

class QextSerialPort;

// The one place where the engine waits. The worker asks it for every pause
// and every poll of the serial line; tests put virtual time in its place.
// A stop request interrupts whatever wait is in progress.
class EngineWait
{
public:
    virtual ~EngineWait();

    // Pauses for ms milliseconds, or less when a stop is requested.
    virtual void pause(int ms) = 0;

    // Waits at most ms milliseconds for input on the port; returns as soon as
    // input is there or a stop is requested.
    virtual void wait_for_input(QextSerialPort *port, int ms) = 0;

    // Ends the wait in progress and every later one at once.
    virtual void interrupt() = 0;
};

// Waits for real.
class RealWait : public EngineWait
{
public:
    void pause(int ms) override;
    void wait_for_input(QextSerialPort *port, int ms) override;
    void interrupt() override;

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool interrupted = false;
};

#endif
