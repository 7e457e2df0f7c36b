#include "dialog_harness.h"
#include "module_answer.h"
#include "modulesim.h"
#include "test_clock.h"
#include "test_image.h"

#include <QtTest>

Q_DECLARE_METATYPE(ModuleConfig)

// Runs that fail after the MAC read without a transfer error: the operator
// sees a red status text, and the module is neither programmed further nor
// rebooted.
class DialogOutcomesTest : public QObject
{
    Q_OBJECT

private slots:
    void failed_run_data();
    void failed_run();
};

namespace {

// The commands after the MAC read, however many attempts it took.
QList<QByteArray> after_mac_read(QList<QByteArray> commands)
{
    while (commands.size() >= 2 && commands.at(0) == "mac 0\r" && commands.at(1) == "mac 1\r")
        commands = commands.mid(2);
    return commands;
}

} // namespace

void DialogOutcomesTest::failed_run_data()
{
    QTest::addColumn<ModuleConfig>("config");
    QTest::addColumn<bool>("with_fw"); // the firmware path is set
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("log");  // a line the operator log must hold
    QTest::addColumn<QList<QByteArray>>("commands"); // after the MAC read

    const QList<QByteArray> firmware { "\r", "xr\r", "fe 20000 80000\r", "fw 20000 BB8 1770\r" };

    ModuleConfig config;
    config.startIntervalMs = 20;
    config.replies["fe"] = "ERR\r\n";
    QTest::newRow("firmware erase answered ERR")
            << config << true << "擦除失败" << "firmware update fail" << firmware.mid(0, 3);

    config.replies.clear();
    config.replies["fw A0000"] = "ERR\r\n";
    QTest::newRow("file-system write answered ERR")
            << config << true << "写入失败" << "web update fail"
            << firmware + QList<QByteArray> { "xr\r", "fe A0000 40000\r", "fw A0000 400 1770\r" };

    // This module takes no file-system image, and the firmware path is empty.
    config.replies.clear();
    config.variant = ModuleConfig::FirmwareOnly;
    QTest::newRow("nothing to program")
            << config << false << "文件未加载" << "no image selected for this module" << QList<QByteArray>();
}

void DialogOutcomesTest::failed_run()
{
    QFETCH(ModuleConfig, config);
    QFETCH(bool, with_fw);
    QFETCH(QString, log);

    Workplace place;
    QVERIFY(write_file(place.file("fw.img"), test_image(3000, 1)));
    QVERIFY(write_file(place.file("fs.img"), test_image(1024, 2)));
    ModuleSim sim(config);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(sim.linkAs("COM5"));

    // Real time, with the module's answers awaited before each reply read.
    ModuleAnswer answer(&sim);
    TestClock *clock = nullptr;
    TestDialog dialog([&](MPThread *engine) {
        clock = TestClock::put_in(engine);
        answer.serve(clock, engine);
    });
    DialogWidgets w(&dialog);
    const int port = w.setting_port->findText(QStringLiteral(" (COM5)"), Qt::MatchEndsWith);
    QVERIFY(port >= 0);
    w.setting_port->setCurrentIndex(port);
    w.path_fw->setText(with_fw ? place.file("fw.img") : QString());
    w.path_fs->setText(place.file("fs.img"));

    // The worker clears the request flag when it starts: press only once
    // it has begun to look for requests.
    QVERIFY(clock->wait_first_look(10000));
    QTest::mouseClick(w.burn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.log_lines().value(w.log_lines().size() - 1),
                              QStringLiteral("close serial port"), 20000);

    QTEST(w.status->text(), "status");
    QCOMPARE(w.status->styleSheet(), red_style());
    QVERIFY(w.burn->isEnabled());
    QVERIFY(w.xmodem_progress->value() < w.xmodem_progress->maximum()); // not shown as done
    QCOMPARE(w.ap_mac->text(), QString::fromLatin1(config.apMac));
    QVERIFY2(w.log_lines().contains(log), qPrintable(w.log_lines().join('\n')));
    QVERIFY(!w.log_lines().contains(QStringLiteral("reboot DUT")));

    QTest::qWait(50); // anything still on its way to the module
    QTEST(after_mac_read(sim.transcript()), "commands");
    QCOMPARE(sim.rebootCount(), 0);
}

QTEST_MAIN(DialogOutcomesTest)
#include "tst_dialog_outcomes.moc"
