#ifndef MODULESIM_H
#define MODULESIM_H

#include "bootmonitor.h"
#include "moduleconfig.h"
#include "xmodemevent.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// An imitation of the module's boot monitor on a pseudo-terminal, for
// end-to-end tests of the tool and for benchmarks.
//
// start() creates the pseudo-terminal (raw mode) and a thread that serves its
// master side; the tool opens portPath(), or the COM name given to linkAs(),
// as it would open a real port. The imitation keeps a descriptor of the
// terminal side open itself, so the tool may close and reopen the port
// between runs. What the module does is described in bootmonitor.h; what it
// is set to do, and the faults it shows, in moduleconfig.h.
//
// Every member may be called from any thread at any time. The records
// (transcript, events, image, flash, reboot count) are copies taken under the
// lock. They stay readable after stop() and after an unplug.
//
//     ModuleSim sim;                       // configure first, or any time later
//     ModuleConfig config = sim.config();
//     config.startIntervalMs = 20;
//     sim.setConfig(config);
//     QVERIFY(sim.start());
//     QVERIFY(sim.linkAs("COM7"));         // ComMap::folder()/COM7 -> portPath()
//     QextSerialEnumerator::getPorts();    // the listing binds COM7, as in the tool
//     ... run the tool on "COM7" ...
//     QVERIFY(sim.waitForCommand("r 0\r\n", 5000));
//     QCOMPARE(sim.flash(0x20000, image.size()), image);
class ModuleSim
{
public:
    static constexpr int FlashSize = BootMonitor::FlashSize;

    explicit ModuleSim(const ModuleConfig &config = ModuleConfig());
    ~ModuleSim(); // stop()
    ModuleSim(const ModuleSim &) = delete;
    ModuleSim &operator=(const ModuleSim &) = delete;

    // Opens the pseudo-terminal and starts serving it. False when that fails
    // or when already started; errorString() tells why.
    bool start();
    // Stops serving, closes the pseudo-terminal and removes the link. The
    // records stay. An imitation cannot be started again.
    void stop();
    QString errorString() const;

    // The terminal device the tool opens, e.g. "/dev/pts/4"; empty before start().
    QString portPath() const;
    // Makes the port known to the tool as `comName` ("COM" and a number): a
    // symbolic link in ComMap::folder(), created with its folder. An earlier
    // link of that name is replaced. The link is removed by stop(). A
    // program opens the name once it has listed the ports after this.
    bool linkAs(const QString &comName);
    QString linkPath() const;

    // The module is pulled out: the pseudo-terminal closes at once, the tool
    // sees its port fail, and the device disappears. Records stay.
    void unplug();
    bool isUnplugged() const;

    ModuleConfig config() const;
    void setConfig(const ModuleConfig &config);

    // Each command line as received, with its "\r" or "\r\n".
    QList<QByteArray> transcript() const;
    QList<XmodemEvent> events() const;
    // How many events of this type have been recorded: no copy of the list.
    int eventCount(XmodemEvent::Type type) const;

    // The last command received and what went out at once in answer to it.
    struct LastCommand
    {
        quint64 number = 0;  // commands received since start(); clearRecords() keeps counting
        QByteArray text;     // as in the transcript
        int answerBytes = 0; // bytes answered without delay (a held "mac 0" answer included)
    };
    LastCommand lastCommand() const;

    // A "mac 0" answer held back by lateApReply goes out now, before the
    // next command comes.
    void releaseHeldReply();
    // Answers that wait for their time (the second part of a split "OK", a
    // slow erase answer) go out now.
    void hurry();
    // The payload of the last completed XMODEM reception, 0x1A fill included.
    QByteArray image() const;
    QByteArray flash() const;                              // all FlashSize bytes
    QByteArray flash(int address, int length) const;       // a part of it
    int rebootCount() const;
    // Forgets the transcript, the events and the reboot count; the flash
    // and the image stay.
    void clearRecords();

    // Waits until `condition` holds, re-testing it whenever the imitation
    // has received or sent something, or until timeoutMs has passed. The
    // condition runs without the lock held and may call the members above.
    // Returns the condition's last result. Blocks the calling thread: in a
    // thread that has to keep its event loop running, use QTRY_VERIFY on the
    // accessors instead.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs) const;
    // Until the transcript holds `command` (exact text, line end included).
    bool waitForCommand(const QByteArray &command, int timeoutMs) const;
    // Until an event of this type has been recorded.
    bool waitForEvent(XmodemEvent::Type type, int timeoutMs) const;

private:
    // A condition that runs with the lock held may look at the monitor's
    // records without copying them; one that runs without it may call the
    // public members.
    enum class ConditionLock { Held, Released };
    bool waitUntil(const std::function<bool()> &condition, ConditionLock conditionLock, int timeoutMs) const;

    struct Serving; // the serving thread's own state
    void serve();
    bool runMonitor(Serving &line, BootMonitor::Time now);
    bool feedMonitor(Serving &line, BootMonitor::Time now);
    void queueAnswers(Serving &line, BootMonitor::Time now);
    void writeDue(Serving &line);
    void awaitWork(Serving &line);
    void readInput(Serving &line);
    void hangUp(Serving &line);
    void wake();
    void clearWake();
    void closeLine();

    mutable std::mutex lock; // guards everything below that the thread and callers share
    mutable std::condition_variable changed;
    BootMonitor monitor;
    quint64 generation = 0;
    bool stopping = false;
    bool unplugRequested = false;
    bool hurryRequested = false;
    bool started = false;
    bool lineClosed = false;
    QString error;
    QString slavePath;
    QString link;

    int masterFd = -1; // owned by the serving thread while it runs
    int slaveFd = -1;
    int wakeFd = -1;
    std::thread thread;
};

#endif
