// A module unplugged in the middle of a run: its port closes itself and the
// run ends through its usual failure, without waiting out limits meant for
// a module that is merely slow.

#include "tst_run_fixture.h"

#include "qextserialport.h"

#include <QtTest>

#include <numeric>

namespace {

// The time the engine spent waiting for input, by its clock.
qint64 input_wait_ms(TestClock *clock)
{
    const QList<int> pauses = clock->pauses();
    return clock->now_ms() - std::accumulate(pauses.begin(), pauses.end(), qint64(0));
}

} // namespace

class UnplugTest : public QObject
{
    Q_OBJECT

private slots:
    void runEndsAtOnce_data();
    void runEndsAtOnce();
};

void UnplugTest::runEndsAtOnce_data()
{
    QTest::addColumn<ModuleConfig>("config");
    QTest::addColumn<QStringList>("ending"); // the run's last events
    QTest::addColumn<int>("eraseWaitMs");    // the erase wait's pauses, when it is where the module went
    QTest::addColumn<bool>("afterEot");      // the test pulls the module once it has received EOT

    const QStringList transferFailed { "status 传输错误 0", "log firmware update fail", "burn_done 0" };

    ModuleConfig config;
    config.unplugOnCommand = "mac 0";
    QTest::newRow("reading the MAC addresses") << config << QStringList { "mac |", "mac_done 0" } << 0 << false;

    config = ModuleConfig();
    config.unplugOnCommand = "xr";
    QTest::newRow("waiting for the start of a transfer")
            << config << QStringList { "log xmodem transmit error:-2" } + transferFailed << 0 << false;

    config = ModuleConfig();
    config.unplugAtPacket = 3;
    QTest::newRow("sending blocks") << config << QStringList { "log xmodem transmit error:-4" } + transferFailed
                                    << 0 << false;

    // A module that will never say "OK" after EOT, pulled while the sender
    // waits for it.
    config = ModuleConfig();
    config.replies["xr"] = QByteArray();
    QTest::newRow("waiting for the end of a transfer")
            << config << QStringList { "log xmodem transmit error:-5" } + transferFailed << 0 << true;

    // The reply wait reads without waiting for input: it runs its usual
    // course, and the erase fails.
    config = ModuleConfig();
    config.unplugOnCommand = "fe";
    QTest::newRow("waiting for the erase") << config << QStringList { "burn_done 0" } << 6000 << false;
}

void UnplugTest::runEndsAtOnce()
{
    QFETCH(ModuleConfig, config);
    QFETCH(QStringList, ending);
    QFETCH(int, eraseWaitMs);
    QFETCH(bool, afterEot);

    Bench bench(config);
    QVERIFY(bench.ready());
    flash_parameter param;
    param.fw = { "20000", "80000", bench.image_path("fw.img", 700, 1) };
    param.fs = { "A0000", "40000", QString() };
    bench.engine.start();
    QTRY_VERIFY(bench.clock->pause_count() > 0); // the worker has cleared its request flag
    QVERIFY(bench.open());
    bench.engine.__start_flash(param, true);

    // From the unplug on, the engine's time runs virtually: a wait that is
    // not cut short would run out its limit of many seconds there.
    if (afterEot) {
        QVERIFY(bench.sim.waitForEvent(XmodemEvent::EndOfTransmission, 10000));
        bench.sim.unplug();
    }
    QVERIFY(bench.sim.waitFor([&] { return bench.sim.isUnplugged(); }, 10000));
    const qint64 waited_before = input_wait_ms(bench.clock);
    const qint64 time_before = bench.clock->now_ms();
    bench.clock->set_virtual(true);
    QVERIFY(bench.log.wait_ended(10000));

    const QStringList events = bench.log.events();
    QCOMPARE(events.mid(events.size() - ending.size()), ending);
    QVERIFY(!bench.engine.port()->isOpen()); // closed by itself: nobody asked
    const qint64 waited_after = input_wait_ms(bench.clock) - waited_before;
    QVERIFY2(waited_after < 1000, qPrintable(QString::number(waited_after)));
    if (eraseWaitMs == 0) {
        const qint64 time_after = bench.clock->now_ms() - time_before;
        QVERIFY2(time_after < 1000, qPrintable(QString::number(time_after)));
    }
    if (eraseWaitMs > 0) {
        QVERIFY(events.contains("log flash erase failed"));
        const QList<int> pauses = bench.log.pauses_between("log fe 20000 80000\r", "log flash erase failed");
        QCOMPARE(std::accumulate(pauses.begin(), pauses.end(), 0), eraseWaitMs);
    }
}

QTEST_GUILESS_MAIN(UnplugTest)
#include "tst_unplug.moc"
