/*
 * Checks how MPThread keeps a programming request and how its worker thread is ended. The request
 * tests call __start_flash and read the request back through requested_param, requested_burn and
 * start_requested, comparing all six text fields at once through texts(). The stop tests start the
 * worker and expect the destructor or stop() to end it. One case stops a worker in the middle of a
 * long serial_read_byte wait on a pseudo-terminal linked as COM4. Another calls stop() twice on an
 * engine that never started.
 */
#include "mpthread.h"
#include "qextserialenumerator.h"
#include "test_paths.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// Only the image paths vary, carrying the tag, so records made with different tags compare unequal
// while their addresses and lengths match.
flash_parameter record(const QString &tag)
{
    flash_parameter p;
    p.fw = { "20000", "80000", tag + "/fw.img" };
    p.fs = { "A0000", "40000", tag + "/fs.img" };
    return p;
}

// Firmware fields come first, then file-system fields, each as address, erase length, path, so a
// failed QCOMPARE shows which of the six differs.
QStringList texts(const flash_parameter &p)
{
    return { p.fw.flash_addr, p.fw.erase_len, p.fw.img_path,
             p.fs.flash_addr, p.fs.erase_len, p.fs.img_path };
}

// An engine whose worker, once started, waits for a byte that never comes.
class WaitingEngine : public MPThread
{
public:
    WaitingEngine() : MPThread(nullptr) {}
    // The worker sets this just before it starts reading, so the test can tell that the long wait
    // has begun before it calls stop().
    std::atomic<bool> waiting { false };

protected:
    void run() override
    {
        waiting = true;
        // Nothing is ever written to the line, so only a stop can end this wait of 38528 polls
        // early.
        serial_read_byte(38528);
    }
};

} // namespace

class EngineRequestTest : public QObject
{
    Q_OBJECT

private slots:
    void freshEngine();
    void requestIsStoredByValue();
    void laterRequestReplacesEarlier();
    void emptyRecordStoredUnchanged();
    void stopIdleWorker();
    void stopWorkerInsideLongWait();
    void stopBeforeStart();
};

void EngineRequestTest::freshEngine()
{
    MPThread engine(nullptr);
    QVERIFY(!engine.port());
    QVERIFY(!engine.start_requested());
    QVERIFY(!engine.requested_burn());
    QCOMPARE(texts(engine.requested_param()), QStringList({ "", "", "", "", "", "" }));
}

void EngineRequestTest::requestIsStoredByValue()
{
    MPThread engine(nullptr);
    flash_parameter p = record("a");
    // The caller's record is changed after the call; the stored request must still equal the
    // original record.
    QCOMPARE(engine.__start_flash(p, true), 0);
    p.fw.img_path = "changed";
    p.fs.flash_addr = "changed";
    QCOMPARE(texts(engine.requested_param()), texts(record("a")));
    QVERIFY(engine.requested_burn());
    QVERIFY(engine.start_requested());
}

void EngineRequestTest::laterRequestReplacesEarlier()
{
    MPThread engine(nullptr);
    // The second request replaces both the record and the burn flag, and start_requested stays
    // set.
    engine.__start_flash(record("first"), true);
    engine.__start_flash(record("second"), false);
    QCOMPARE(texts(engine.requested_param()), texts(record("second")));
    QVERIFY(!engine.requested_burn());
    QVERIFY(engine.start_requested());
}

void EngineRequestTest::emptyRecordStoredUnchanged()
{
    MPThread engine(nullptr);
    engine.__start_flash(record("x"), true);
    // An all-empty record is accepted with 0 and overwrites the earlier one field for field.
    QCOMPARE(engine.__start_flash(flash_parameter(), false), 0);
    QCOMPARE(texts(engine.requested_param()), QStringList({ "", "", "", "", "", "" }));
}

void EngineRequestTest::stopIdleWorker()
{
    auto *engine = new MPThread(nullptr);
    engine->start();
    QTRY_VERIFY(engine->isRunning());
    // Lets the worker get into its loop before the destructor has to stop it.
    QTest::qWait(50);
    // The worker's loop has no end of its own: a stop that did not end it
    // would never return.
    delete engine;
}

void EngineRequestTest::stopWorkerInsideLongWait()
{
    TemporaryConfigHome home;
    PtyPair pty;
    QVERIFY(pty.link_as("COM4"));
    // The enumeration runs after the COM4 link exists, so open_serial_port can find that name.
    QextSerialEnumerator::getPorts();
    WaitingEngine engine;
    QVERIFY(engine.open_serial_port("COM4", QString()));
    engine.start();
    QTRY_VERIFY(engine.waiting);
    QTest::qWait(50);
    QVERIFY(engine.isRunning());

    // The wait would last 38.5 s: a stop that returns well before that has
    // ended it, however busy the machine is.
    QElapsedTimer timer;
    timer.start();
    engine.stop();
    // The 10 s bound lies far below the 38.5 s wait, which leaves room for a slow machine.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(engine.isFinished());
}

void EngineRequestTest::stopBeforeStart()
{
    MPThread engine(nullptr);
    // A stop with no worker must return, and a second stop must return as well.
    engine.stop();
    engine.stop();
    QVERIFY(!engine.isRunning());
}

QTEST_GUILESS_MAIN(EngineRequestTest)
#include "tst_engine_request.moc"
