#ifndef MODULE_ANSWER_H
#define MODULE_ANSWER_H

#include "modulesim.h"
#include "mpthread.h"
#include "qextserialport.h"
#include "test_clock.h"

#include <QDeadlineTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// For an engine's clock, at the pause before the worker reads the answer to
// the "mac 0", "mac 1" or bare CR that it has just sent: holds the worker
// until the module imitation has received that command and everything that
// it answered at once has reached the engine's port. The read then never
// depends on how soon a loaded machine lets the imitation answer. Gives up
// after 10 s of real time, and at once when `stop` says so, the port is
// closed or the module is gone.
class ModuleAnswer
{
public:
    explicit ModuleAnswer(const ModuleSim *sim = nullptr) : sim(sim) {}

    // Makes the clock of `engine` await this module's answers after the
    // pauses that come before a reply is read. Before the worker starts.
    void serve(TestClock *clock, const MPThread *engine)
    {
        clock->set_after_wait([this, clock, engine](Wait which) {
            if (which == Wait::mac_reply || which == Wait::wake_reply)
                wait(engine->port(), [clock] { return clock->is_interrupted(); });
        });
    }

    // Another module on the line, e.g. after one was pulled out.
    void set_module(const ModuleSim *module)
    {
        sim = module;
        forget();
    }

    // Commands sent so far are none of the engine's: their answers are not
    // awaited.
    void forget()
    {
        const ModuleSim *module = sim;
        answered = module ? module->lastCommand().number : 0;
    }

    void wait(QextSerialPort *port, const std::function<bool()> &stop)
    {
        const ModuleSim *module = sim;
        if (!module || !port || !port->isOpen())
            return;
        QDeadlineTimer deadline(10000);
        ModuleSim::LastCommand last;
        const auto received = [&] {
            last = module->lastCommand();
            return last.number > answered && is_reply_command(last.text);
        };
        while (!received()) {
            if (stop() || module->isUnplugged() || deadline.hasExpired())
                return;
            module->waitFor(received, 5);
        }
        answered = last.number;
        while (port->bytesAvailable() < last.answerBytes) {
            if (stop() || deadline.hasExpired())
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    static bool is_reply_command(const QByteArray &command)
    {
        return command == "mac 0\r" || command == "mac 1\r" || command == "\r";
    }

    std::atomic<const ModuleSim *> sim;
    std::atomic<quint64> answered { 0 }; // the number of the last command whose answer was awaited
};

#endif
