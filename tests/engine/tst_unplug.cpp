// A module unplugged in the middle of a run: its port closes itself and the
// run ends through its usual failure, without waiting out limits meant for
// a module that is merely slow.

#include "engine_bench.h"
#include "qextserialport.h"

#include <QtTest>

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
    QTest::addColumn<int>("erasePolls");     // the erase wait's polls, when it is where the module went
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
    QTest::newRow("waiting for the erase") << config << QStringList { "burn_done 0" } << 3000 << false;
}

void UnplugTest::runEndsAtOnce()
{
    QFETCH(ModuleConfig, config);
    QFETCH(QStringList, ending);
    QFETCH(int, erasePolls);
    QFETCH(bool, afterEot);

    Bench bench(config);
    QVERIFY(bench.ready());
    flash_parameter param;
    param.fw = { "20000", "80000", bench.image_path("fw.img", 700, 1) };
    param.fs = { "A0000", "40000", QString() };
    QVERIFY(bench.start());
    QVERIFY(bench.open());
    bench.engine.__start_flash(param, true);

    // From the unplug on, the engine's time runs virtually: a wait that is
    // not cut short would run out its limit of many seconds there.
    if (afterEot) {
        QVERIFY(bench.sim.waitForEvent(XmodemEvent::EndOfTransmission, 10000));
        bench.sim.unplug();
    }
    QVERIFY(bench.sim.waitFor([&] { return bench.sim.isUnplugged(); }, 10000));
    const qint64 waited_before = bench.clock->input_ms();
    const qint64 time_before = bench.clock->now_ms();
    bench.clock->set_virtual(true);
    QVERIFY(bench.log.wait_ended(10000));

    const QStringList events = bench.log.events();
    QCOMPARE(events.mid(events.size() - ending.size()), ending);
    QVERIFY(!bench.engine.port()->isOpen()); // closed by itself: nobody asked
    const qint64 waited_after = bench.clock->input_ms() - waited_before;
    QVERIFY2(waited_after < 1000, qPrintable(QString::number(waited_after)));
    if (erasePolls == 0) {
        const qint64 time_after = bench.clock->now_ms() - time_before;
        QVERIFY2(time_after < 1000, qPrintable(QString::number(time_after)));
    }
    if (erasePolls > 0) {
        QVERIFY(events.contains("log flash erase failed"));
        const QList<TimedWait> pauses = bench.log.pauses_between("log fe 20000 80000\r", "log flash erase failed");
        QCOMPARE(pauses, repeated(Wait::erase_reply, 2, erasePolls));
    }
}

QTEST_GUILESS_MAIN(UnplugTest)
#include "tst_unplug.moc"
