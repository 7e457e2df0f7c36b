#include "dialog_harness.h"
#include "module_answer.h"
#include "modulesim.h"
#include "test_clock.h"
#include "test_image.h"

#include <QtTest>

#include <functional>
#include <memory>

// Whole runs through the dialog's own buttons, against the module imitation
// on a pseudo-terminal listed in the COM map.
class DialogRunTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void run_data();
    void run();
    void progress_during_a_transfer();
    void module_unplugged_during_transfer();

private:
    Workplace *place = nullptr;
};

namespace {

const int run_timeout_ms = 20000;

// Selects the listed port of that COM name.
bool select_port(const DialogWidgets &w, const QString &com_name)
{
    for (int i = 0; i < w.setting_port->count(); ++i) {
        if (w.setting_port->itemText(i).endsWith(QStringLiteral(" (%1)").arg(com_name))) {
            w.setting_port->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

ModuleConfig quick_module()
{
    ModuleConfig config;
    config.startIntervalMs = 20;
    return config;
}

// A dialog whose engine waits in real time, with the module's answers
// awaited before each reply read.
TestDialog *make_dialog(TestClock **clock, ModuleAnswer *answer)
{
    return new TestDialog([=](MPThread *engine) {
        *clock = TestClock::put_in(engine);
        answer->serve(*clock, engine);
    });
}

} // namespace

void DialogRunTest::init()
{
    place = new Workplace;
}

void DialogRunTest::cleanup()
{
    delete place;
    place = nullptr;
}

void DialogRunTest::run_data()
{
    // "MAC:", "mac:" (firmware only), "silent", "gone" (listed, then pulled
    // out before the press), "none" (no port listed)
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("fw");     // "image", "missing" or ""
    QTest::addColumn<QString>("fs");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("green");
    QTest::addColumn<bool>("macs");      // both MAC fields filled
    QTest::addColumn<QString>("flashed"); // images found in the module's flash: "fw fs", "fw", ""

    QTest::newRow("download, both images")
            << "MAC:" << "IMG烧写" << "image" << "image" << "下载成功" << true << true << "fw fs";
    QTest::newRow("download, firmware-only module")
            << "mac:" << "IMG烧写" << "image" << "image" << "下载成功" << true << true << "fw";
    QTest::newRow("download, file-system image only")
            << "MAC:" << "IMG烧写" << "" << "image" << "下载成功" << true << true << "fs";
    QTest::newRow("MAC query")
            << "MAC:" << "MAC查询" << "image" << "image" << "MAC获取成功" << true << true << "";
    QTest::newRow("MAC query without images")
            << "MAC:" << "MAC查询" << "" << "" << "MAC获取成功" << true << true << "";
    QTest::newRow("silent module")
            << "silent" << "IMG烧写" << "image" << "image" << "MAC获取失败" << false << false << "";
    QTest::newRow("missing image file")
            << "MAC:" << "IMG烧写" << "missing" << "image" << "未发现软件" << false << true << "";
    QTest::newRow("port gone before the press")
            << "gone" << "IMG烧写" << "image" << "image" << "串口打开失败" << false << false << "";
    QTest::newRow("no port")
            << "none" << "IMG烧写" << "image" << "image" << "串口打开失败" << false << false << "";
}

void DialogRunTest::run()
{
    QFETCH(QString, module);
    QFETCH(QString, mode);
    QFETCH(QString, fw);
    QFETCH(QString, fs);
    QFETCH(QString, flashed);

    const QByteArray fw_image = test_image(3000, 1);
    const QByteArray fs_image = test_image(1024, 2); // a whole number of blocks
    QVERIFY(write_file(place->file("fw.img"), fw_image));
    QVERIFY(write_file(place->file("fs.img"), fs_image));
    const auto path_for = [&](const QString &kind, const QString &name) {
        if (kind == QLatin1String("image"))
            return place->file(name);
        if (kind == QLatin1String("missing"))
            return place->file("absent-" + name);
        return QString();
    };

    ModuleConfig config = quick_module();
    config.variant = module == QLatin1String("mac:") ? ModuleConfig::FirmwareOnly
                                                    : ModuleConfig::FirmwareAndFileSystem;
    config.silent = module == QLatin1String("silent");
    ModuleSim sim(config);
    const bool listed = module != QLatin1String("none");
    const bool plugged = listed && module != QLatin1String("gone");
    if (listed) {
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QVERIFY(sim.linkAs("COM5"));
    }

    DebugCapture debug;
    ModuleAnswer answer(&sim);
    TestClock *clock = nullptr;
    const std::unique_ptr<TestDialog> owned(make_dialog(&clock, &answer));
    TestDialog &dialog = *owned;
    QVERIFY(wait_for_worker(debug));
    DialogWidgets w(&dialog);
    MPThread *engine = dialog.engine();
    if (listed)
        QVERIFY(select_port(w, "COM5"));
    else
        w.setting_port->clear(); // as on a machine without serial devices
    if (!plugged)
        sim.stop();
    w.speed->setCurrentText(mode);
    QCOMPARE(w.speed->currentText(), mode);
    w.path_fw->setText(path_for(fw, "fw.img"));
    w.path_fs->setText(path_for(fs, "fs.img"));

    QTest::mouseClick(w.burn, Qt::LeftButton);

    if (plugged) {
        // The press reached the engine with the whole record and the mode.
        const flash_parameter p = engine->requested_param();
        QCOMPARE(QStringList({ p.fw.flash_addr, p.fw.erase_len, p.fw.img_path,
                               p.fs.flash_addr, p.fs.erase_len, p.fs.img_path }),
                 QStringList({ "20000", "80000", w.path_fw->text(), "A0000", "40000", w.path_fs->text() }));
        QCOMPARE(engine->requested_burn(), mode != QStringLiteral("MAC查询"));
        QVERIFY(engine->port() && engine->port()->isOpen());
        // The run ends when the dialog has had the port closed.
        QTRY_COMPARE_WITH_TIMEOUT(w.log_lines().value(w.log_lines().size() - 1),
                                  QStringLiteral("close serial port"), run_timeout_ms);
        QVERIFY(!engine->port()->isOpen());
    } else {
        QVERIFY(!engine->port() || !engine->port()->isOpen());
        QVERIFY(!w.log_lines().contains(QStringLiteral("close serial port")));
    }

    QTEST(w.status->text(), "status");
    QFETCH(bool, green);
    QCOMPARE(w.status->styleSheet(), green ? green_style() : red_style());
    QVERIFY(w.burn->isEnabled());

    QFETCH(bool, macs);
    QCOMPARE(w.ap_mac->text(), macs ? QString::fromLatin1(config.apMac) : QString());
    QCOMPARE(w.sta_mac->text(), macs ? QString::fromLatin1(config.staMac) : QString());

    const bool success = w.status->text() == QStringLiteral("下载成功");
    if (success) {
        QCOMPARE(w.xmodem_progress->maximum(), 1);
        QCOMPARE(w.xmodem_progress->value(), 1);
    } else if (mode == QStringLiteral("MAC查询")) {
        QCOMPARE(w.xmodem_progress->maximum(), 1);
        QCOMPARE(w.xmodem_progress->value(), 0);
    }

    // The reboot command is the engine's last word; the module may take it
    // after the dialog has seen the run end.
    if (success)
        QVERIFY(sim.waitForCommand("r 0\r\n", run_timeout_ms));
    const QList<QByteArray> commands = sim.transcript();
    QCOMPARE(commands.count("xr\r"), flashed.split(' ', Qt::SkipEmptyParts).size());
    QCOMPARE(commands.contains("r 0\r\n"), success);
    QCOMPARE(sim.rebootCount(), success ? 1 : 0);
    if (flashed.contains("fw")) {
        QCOMPARE(sim.flash(0x20000, fw_image.size()), fw_image);
        QVERIFY(commands.contains(module == QLatin1String("mac:") ? "fe 20000 60000\r" : "fe 20000 80000\r"));
        QVERIFY(commands.contains("fw 20000 BB8 1770\r"));
    }
    if (flashed.contains("fs")) {
        QCOMPARE(sim.flash(0xA0000, fs_image.size()), fs_image);
        QVERIFY(commands.contains("fe A0000 40000\r"));
        QVERIFY(commands.contains("fw A0000 400 1770\r"));
    }
}

// The bar follows the transfer: its maximum is the image's size and it
// moves with the engine's progress reports, while the engine keeps the
// start button disabled. What the bar and the button show is taken at each
// change of the bar's value, so that no moment of the transfer is missed,
// however the worker and the module are scheduled.
void DialogRunTest::progress_during_a_transfer()
{
    const QByteArray fw_image = test_image(100 * 128, 4);
    QVERIFY(write_file(place->file("fw.img"), fw_image));
    ModuleConfig config = quick_module();
    config.variant = ModuleConfig::FirmwareOnly;
    ModuleSim sim(config);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(sim.linkAs("COM5"));

    TestClock *clock = nullptr;
    DebugCapture debug;
    ModuleAnswer answer(&sim);
    const std::unique_ptr<TestDialog> owned(make_dialog(&clock, &answer));
    TestDialog &dialog = *owned;
    QVERIFY(wait_for_worker(debug));
    DialogWidgets w(&dialog);
    QVERIFY(select_port(w, "COM5"));
    w.path_fw->setText(place->file("fw.img"));

    // "value minimum maximum button", e.g. "6400 0 12800 off".
    QStringList shown;
    connect(w.xmodem_progress, &QProgressBar::valueChanged, &dialog, [&](int value) {
        shown << QStringLiteral("%1 %2 %3 %4")
                         .arg(value)
                         .arg(w.xmodem_progress->minimum())
                         .arg(w.xmodem_progress->maximum())
                         .arg(w.burn->isEnabled() ? "on" : "off");
    });

    QTest::mouseClick(w.burn, Qt::LeftButton);
    // The press disables the button by itself. Enabled again here, only the
    // engine's burn_show(false) can disable it.
    w.burn->setEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(w.log_lines().value(w.log_lines().size() - 1),
                              QStringLiteral("close serial port"), run_timeout_ms);

    const QString size = QString::number(fw_image.size());
    QVERIFY2(shown.contains(QStringLiteral("6400 0 %1 off").arg(size)), qPrintable(shown.join(" | ")));
    QVERIFY2(shown.contains(QStringLiteral("12800 0 %1 off").arg(size)), qPrintable(shown.join(" | ")));
    QCOMPARE(w.status->text(), QStringLiteral("下载成功"));
    QCOMPARE(w.xmodem_progress->maximum(), 1);
    QCOMPARE(w.xmodem_progress->value(), 1);
    QVERIFY(w.burn->isEnabled());
    QCOMPARE(sim.flash(0x20000, fw_image.size()), fw_image);
}

// The module vanishes while its firmware is being sent: the run fails, and
// the dialog stays usable for the next module on the same port.
void DialogRunTest::module_unplugged_during_transfer()
{
    const QByteArray fw_image = test_image(6000, 3);
    QVERIFY(write_file(place->file("fw.img"), fw_image));

    ModuleConfig config = quick_module();
    config.unplugAtPacket = 10;
    ModuleSim sim(config);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(sim.linkAs("COM5"));

    TestClock *clock = nullptr; // real time for now
    DebugCapture debug;
    ModuleAnswer answer(&sim);
    const std::unique_ptr<TestDialog> owned(make_dialog(&clock, &answer));
    TestDialog &dialog = *owned;
    QVERIFY(wait_for_worker(debug));
    DialogWidgets w(&dialog);
    QVERIFY(select_port(w, "COM5"));
    w.path_fw->setText(place->file("fw.img"));

    QTest::mouseClick(w.burn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sim.isUnplugged(), run_timeout_ms);
    // From here the engine would wait 25 times 10 s for an answer.
    clock->set_virtual(true);
    QTRY_COMPARE_WITH_TIMEOUT(w.log_lines().value(w.log_lines().size() - 1),
                              QStringLiteral("close serial port"), run_timeout_ms);
    QCOMPARE(w.status->text(), QStringLiteral("传输错误"));
    QCOMPARE(w.status->styleSheet(), red_style());
    QVERIFY(w.burn->isEnabled());
    QVERIFY(w.log_lines().contains(QStringLiteral("firmware update fail")));
    QVERIFY(!sim.transcript().contains("r 0\r\n"));
    sim.stop();

    // Another module on the same port.
    clock->set_virtual(false);
    ModuleSim next(quick_module());
    QVERIFY2(next.start(), qPrintable(next.errorString()));
    QVERIFY(next.linkAs("COM5"));
    answer.set_module(&next);
    w.speed->setCurrentText(QStringLiteral("MAC查询"));
    w.debug_box->clear();
    QTest::mouseClick(w.burn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.log_lines().value(w.log_lines().size() - 1),
                              QStringLiteral("close serial port"), run_timeout_ms);
    QCOMPARE(w.status->text(), QStringLiteral("MAC获取成功"));
    QVERIFY(w.burn->isEnabled());
}

QTEST_MAIN(DialogRunTest)
#include "tst_dialog_run.moc"
