// Whole runs of the worker against the module imitation: how each kind of
// run ends, what the module receives, how requests are taken up, and a stop
// in the middle of a run.

#include "debug_capture.h"
#include "engine_bench.h"
#include "test_image.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// The access-point address that a successful MAC read is expected to show, as the part before the
// bar in the "mac AP|STA" event.
const QString ApMac = QStringLiteral("AA:BB:CC:DD:EE:F0");
const QString StaMac = QStringLiteral("AA:BB:CC:DD:EE:F1");

// Expected events of one successful MAC read. The only difference between the two variants is the
// letter case of the STA log line.
QStringList macRead(bool firmwareOnly)
{
    return { "status MAC读取中 1", "log ap mac ok", firmwareOnly ? "log sta mac ok" : "log STA MAC OK",
             "mac " + ApMac + "|" + StaMac };
}

// Expected events of one failed MAC attempt. Both addresses are empty, so the mac line is just
// "mac |".
QStringList macFailed()
{
    return { "status MAC读取中 1", "log ap_mac failed", "log sta_mac failed", "mac |" };
}

// Expected opening of the download phase. eraseLen is bare hex digits, e.g. "80000" for the
// standard module and "60000" for the firmware-only one, and it must be the engine's own length,
// not the record's "1".
QStringList downloadStart(const QString &eraseLen)
{
    return { "status 固件下载中 1", "show 0", "log Erase image path length = 0x" + eraseLen };
}

// Closing lines of a successful run. outcomes() treats a last event of "burn_done 1" as success
// and then expects exactly one reboot.
const QStringList Reboot { "log reboot DUT", "log flash download end", "status 下载成功 1", "burn_done 1" };
const QStringList FileSystemNext { "status 文件系统下载中 1" };
const QStringList NotSelected { "log firmware img not selected." };
// Ends with burn_done 0, so such a run counts as no success and expects no reboot.
const QStringList NothingToProgram { "log no image selected for this module", "status 文件未加载 0", "burn_done 0" };

// Each attempt sends "mac 0\r" then "mac 1\r". For example, attempts = 5 gives ten commands in
// that alternating order.
QList<QByteArray> macCommands(int attempts = 1)
{
    QList<QByteArray> commands;
    for (int i = 0; i < attempts; ++i)
        commands << "mac 0\r" << "mac 1\r";
    return commands;
}

// Reception, erase and write of the firmware. 0x2BC is FwSize, and the erase length 80000 replaces
// the record's "1".
const QList<QByteArray> FirmwareCommands { "xr\r", "fe 20000 80000\r", "fw 20000 2BC 1770\r" };
// Same sequence for the file system at A0000, with 0x3E8 being FsSize and the erase length taken
// from the record.
const QList<QByteArray> FileSystemCommands { "xr\r", "fe A0000 40000\r", "fw A0000 3E8 1770\r" };

// The record as the dialog builds it, but with an odd firmware erase length:
// the engine has to put its own in place.
flash_parameter record(const QString &fwPath, const QString &fsPath)
{
    flash_parameter param;
    // Address, erase length, path. outcomes() later reads the second field back as erase_len.
    param.fw = { "20000", "1", fwPath };
    param.fs = { "A0000", "40000", fsPath };
    return param;
}

const int FwSize = 700;  // 0x2BC
const int FsSize = 1000; // 0x3E8

// Each value picks the wait in which stopEndsTheRun holds the worker before asking for the stop.
enum StopPoint { BeforeMacRead, InMacRead, InWakePause, InSync, InTransfer, InEraseWait, InWriteWait };

// The pauses that the run takes between the first `from` line and the first
// `to` line after it.
struct Pauses
{
    // Matched as a whole event line. The first occurrence is taken.
    QString from;
    QString to;
    QList<TimedWait> pauses;
};
using PauseList = QList<Pauses>;

// The download phase opens with the carriage return and one pause before
// its answer is dropped; nothing else is waited for until the firmware's
// status.
const Pauses WakePause { "mac_done 1", "status 固件下载中 1", { TimedWait { Wait::wake_reply, 10 } } };

} // namespace

// Custom column types need these declarations before QFETCH and addColumn can carry them.
Q_DECLARE_METATYPE(StopPoint)
Q_DECLARE_METATYPE(PauseList)

class RunTest : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void twoRunsInARow();
    void requestTakenUpWithinOneLook();
    void twoRequestsBeforeTheLook();
    void stopEndsTheRun_data();
    void stopEndsTheRun();
};

void RunTest::outcomes_data()
{
    // In each row, the columns must be given in exactly this order with these types, or QTest
    // rejects the row.
    QTest::addColumn<ModuleConfig>("config");
    QTest::addColumn<bool>("burn");
    QTest::addColumn<int>("fwSize"); // or Bench::no_path, Bench::missing
    QTest::addColumn<int>("fsSize");
    // The point from which the engine's time runs virtually, so that long waits end without real
    // delay.
    QTest::addColumn<Quiet>("quiet");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<int>("flashed"); // 1: firmware image, 2: file-system image
    QTest::addColumn<PauseList>("pauses");

    const ModuleConfig standard;
    ModuleConfig firmwareOnly;
    firmwareOnly.variant = ModuleConfig::FirmwareOnly;
    const QStringList firmware = image_lines(FwSize, "20000", "80000");
    const QStringList fileSystem = image_lines(FsSize, "A0000", "40000");
    // Events from the burn_show line through a successful MAC read on the standard module.
    const QStringList macOk = QStringList { "show 0" } + macRead(false) + QStringList { "mac_done 1" };
    // The MAC commands followed by the lone carriage return that opens the download phase.
    const QList<QByteArray> throughWake = macCommands() << "\r";

    ModuleConfig config = standard;
    // The module answers nothing, so every MAC attempt fails.
    config.silent = true;
    QStringList events { "show 0" };
    for (int i = 0; i < 5; ++i)
        events += macFailed();
    QList<TimedWait> pauses;
    // One attempt takes a 30 ms settle, two 10 ms reply pauses and a 100 ms retry pause. Five
    // attempts give 20 pauses, 750 ms in all, including a retry pause after the last attempt.
    for (int i = 0; i < 5; ++i)
        pauses << TimedWait { Wait::mac_settle, 30 } << TimedWait { Wait::mac_reply, 10 }
               << TimedWait { Wait::mac_reply, 10 } << TimedWait { Wait::mac_retry, 100 };
    // Nothing can answer, so time may run virtually from the start. No command other than the ten
    // MAC ones reaches the module.
    QTest::newRow("MAC read fails five times")
            << config << true << FwSize << FsSize << Quiet::at_once() << events + QStringList { "mac_done 0" }
            << macCommands(5) << 0 << PauseList { { "show 0", "mac_done 0", pauses } };

    // burn is false, so the run stops after the MAC read with burn_done 0 and sends nothing
    // further.
    QTest::newRow("MAC query")
            << standard << false << FwSize << FsSize << Quiet::never() << macOk + QStringList { "burn_done 0" }
            << macCommands() << 0 << PauseList();

    // No file-system phase follows the firmware here. outcomes() therefore still expects the
    // file-system region to be untouched 0xff.
    QTest::newRow("download, firmware-only module")
            << firmwareOnly << true << FwSize << FsSize << Quiet::never()
            << QStringList { "show 0" } + macRead(true) + QStringList { "mac_done 1" } + downloadStart("60000")
                       + image_lines(FwSize, "20000", "60000") + Reboot
            << throughWake + QList<QByteArray> { "xr\r", "fe 20000 60000\r", "fw 20000 2BC 1770\r", "r 0\r\n" }
            << 1 << PauseList { WakePause };

    // Nothing is awaited after the reboot command.
    QTest::newRow("download, firmware and file system")
            << standard << true << FwSize << FsSize << Quiet::never()
            << macOk + downloadStart("80000") + firmware + FileSystemNext + fileSystem + Reboot
            << throughWake + FirmwareCommands + FileSystemCommands + QList<QByteArray> { "r 0\r\n" } << 3
            << PauseList { WakePause, { "log reboot DUT", "burn_done 1", {} } };

    // With an empty firmware path, the run reports the image as not selected and goes straight to
    // the file system (flashed = 2).
    QTest::newRow("no firmware path, file-system image")
            << standard << true << int(Bench::no_path) << FsSize << Quiet::never()
            << macOk + downloadStart("80000") + NotSelected + FileSystemNext + fileSystem + Reboot
            << throughWake + FileSystemCommands + QList<QByteArray> { "r 0\r\n" } << 2 << PauseList { WakePause };

    // Nothing to program: the module gets nothing after the MAC read, and
    // the download phase takes no pause.
    const PauseList noWake { { "mac_done 1", "burn_done 0", {} } };
    // Both paths are empty, so the download phase ends before the carriage return, with no pause
    // between mac_done and burn_done.
    QTest::newRow("every path empty")
            << standard << true << int(Bench::no_path) << int(Bench::no_path) << Quiet::never()
            << macOk + NothingToProgram << macCommands() << 0 << noWake;

    // A firmware-only module ignores its file-system image, so an empty firmware path leaves
    // nothing to program.
    QTest::newRow("firmware-only module, no firmware path")
            << firmwareOnly << true << int(Bench::no_path) << FsSize << Quiet::never()
            << QStringList { "show 0" } + macRead(true) + QStringList { "mac_done 1" } + NothingToProgram
            << macCommands() << 0 << noWake;

    // The firmware is written (flashed = 1), but the file system fails on a path with no file. A
    // negative fsSize also skips the erased-region check.
    QTest::newRow("file-system image missing")
            << standard << true << FwSize << int(Bench::missing) << Quiet::never()
            << macOk + downloadStart("80000") + firmware + FileSystemNext
                       + QStringList { "status 未发现软件 0", "log firmware not found!", "log web update fail",
                                       "burn_done 0" }
            << throughWake + FirmwareCommands << 1 << PauseList { WakePause };

    config = standard;
    // With the reply to xr replaced by an empty one, the firmware transfer ends with error -5.
    // Only xr reaches the module.
    config.replies["xr"] = QByteArray();
    QTest::newRow("firmware transfer fails")
            << config << true << FwSize << FsSize << Quiet::after_event(XmodemEvent::Completed)
            << macOk + downloadStart("80000") + firmware.mid(0, lines_through_transfer)
                       + QStringList { "log xmodem transmit error:-5", "status 传输错误 0",
                                       "log firmware update fail", "burn_done 0" }
            << throughWake + QList<QByteArray> { "xr\r" } << 0 << PauseList { WakePause };

    // lines_through_erase = 7 keeps the lines through "log fe 20000 80000\r". This list is shared
    // by the ERR and the unanswered erase rows.
    const QStringList firmwareEraseFailed = macOk + downloadStart("80000") + firmware.mid(0, lines_through_erase)
            + QStringList { "log flash erase failed", "status 擦除失败 0", "log firmware update fail", "burn_done 0" };
    config = standard;
    config.replies["fe"] = "ERR\r\n";
    QTest::newRow("firmware erase ERR")
            << config << true << FwSize << FsSize << Quiet::never() << firmwareEraseFailed
            << throughWake + FirmwareCommands.mid(0, 2) << 0 << PauseList { WakePause };

    config = standard;
    // The key names only the file-system write, so the firmware still goes through and flashed is
    // 1.
    config.replies["fw A0000"] = "ERR\r\n";
    QTest::newRow("file-system write ERR")
            << config << true << FwSize << FsSize << Quiet::never()
            << macOk + downloadStart("80000") + firmware + FileSystemNext + fileSystem
                       + QStringList { "log flash write failed", "status 写入失败 0", "log web update fail",
                                       "burn_done 0" }
            << throughWake + FirmwareCommands + FileSystemCommands << 1 << PauseList { WakePause };

    config = standard;
    // The erase gets no answer. Time goes virtual once fe has arrived, so the erase timeout passes
    // without real waiting.
    config.silentCommands << "fe";
    QTest::newRow("firmware erase never answered")
            << config << true << FwSize << FsSize << Quiet::after_command("fe 20000 80000\r")
            << firmwareEraseFailed << throughWake + FirmwareCommands.mid(0, 2) << 0
            << PauseList { WakePause,
                           { "log fe 20000 80000\r", "log flash erase failed", repeated(Wait::erase_reply, 2, 3000) } };
}

void RunTest::outcomes()
{
    QFETCH(ModuleConfig, config);
    QFETCH(bool, burn);
    QFETCH(int, fwSize);
    QFETCH(int, fsSize);
    QFETCH(Quiet, quiet);
    QFETCH(QStringList, events);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(int, flashed);
    QFETCH(PauseList, pauses);

    // Each row gets a fresh bench and module imitation, so no flash content or transcript carries
    // over.
    Bench bench(config);
    QVERIFY(bench.ready());
    // Seeds 1 and 2 give the two images different bytes, so a swapped address would show in the
    // flash comparison.
    const flash_parameter param = record(bench.image_path("fw.img", fwSize, 1),
                                         bench.image_path("fs.img", fsSize, 2));
    QVERIFY(bench.start());
    QVERIFY(bench.open());
    bench.engine.__start_flash(param, burn);
    // Fails if the quiet point named by the row never came. Time still goes virtual, so the run
    // ends either way.
    QVERIFY(bench.go_quiet(quiet));
    QVERIFY(bench.log.wait_ended(10000));

    // The sender's own lines are folded into one "xmodem" line, as image_lines() also expects.
    QCOMPARE(SignalLog::without_sender(bench.log.events()), events);
    // QTRY_COMPARE retries for a while, so a transcript that catches up after the ending signal
    // still passes.
    QTRY_COMPARE(bench.sim.transcript(), commands);
    for (const Pauses &window : pauses) {
        // Both lines must be logged, or the pause comparison would not measure a real window. The
        // message names the window that failed.
        QVERIFY2(bench.log.stamp(window.from) >= 0 && bench.log.stamp(window.to) >= 0,
                 qPrintable(window.from + " ... " + window.to));
        QCOMPARE(bench.log.pauses_between(window.from, window.to), window.pauses);
    }

    const bool success = events.last() == "burn_done 1";
    QCOMPARE(bench.sim.rebootCount(), success ? 1 : 0);
    // flashed is a bit mask. For example, 3 checks both the firmware and the file-system regions.
    if (flashed & 1)
        QCOMPARE(bench.sim.flash(0x20000, fwSize), test_image(fwSize, 1));
    if (flashed & 2)
        QCOMPARE(bench.sim.flash(0xA0000, fsSize), test_image(fsSize, 2));
    else if (fsSize > 0)
        QCOMPARE(bench.sim.flash(0xA0000, fsSize), QByteArray(fsSize, '\xff'));

    // The engine worked on a copy: the request keeps the dialog's values.
    QCOMPARE(bench.engine.requested_param().fw.erase_len, QString("1"));
    // The request flag must be down after the run, or the worker would start again.
    QVERIFY(!bench.engine.start_requested());
}

// The second run repeats every step and reads the module variant anew.
void RunTest::twoRunsInARow()
{
    ModuleConfig config;
    config.variant = ModuleConfig::FirmwareOnly;
    Bench bench(config);
    QVERIFY(bench.ready());
    const flash_parameter param = record(bench.image_path("fw.img", FwSize, 1), bench.image_path("fs.img", FsSize, 2));
    QVERIFY(bench.start());

    QVERIFY(bench.open());
    bench.engine.__start_flash(param, true);
    QVERIFY(bench.log.wait_ended(10000));
    QCOMPARE(bench.log.events().last(), QString("burn_done 1"));
    const QList<QByteArray> firstCommands = macCommands()
            + QList<QByteArray> { "\r", "xr\r", "fe 20000 60000\r", "fw 20000 2BC 1770\r", "r 0\r\n" };
    QTRY_COMPARE(bench.sim.transcript(), firstCommands);
    // The port is closed before the second run and reopened at 279, so each run opens it anew.
    bench.engine.close_serial_port();

    config.variant = ModuleConfig::FirmwareAndFileSystem;
    // The variant changes only in the module imitation. The engine has to read it again during the
    // second run.
    bench.sim.setConfig(config);
    // Records and log are cleared so that the comparisons below see only the second run.
    bench.sim.clearRecords();
    bench.log.clear();
    QVERIFY(bench.open());
    bench.engine.__start_flash(param, true);
    QVERIFY(bench.log.wait_ended(10000));

    QCOMPARE(SignalLog::without_sender(bench.log.events()),
             QStringList { "show 0" } + macRead(false) + QStringList { "mac_done 1" } + downloadStart("80000")
                     + image_lines(FwSize, "20000", "80000") + FileSystemNext
                     + image_lines(FsSize, "A0000", "40000") + Reboot);
    const QList<QByteArray> secondCommands = macCommands() + QList<QByteArray> { "\r" } + FirmwareCommands
            + FileSystemCommands + QList<QByteArray> { "r 0\r\n" };
    QTRY_COMPARE(bench.sim.transcript(), secondCommands);
    QCOMPARE(bench.sim.rebootCount(), 1);
    // The file system is written only in the second run, so its region shows that run's work.
    QCOMPARE(bench.sim.flash(0xA0000, FsSize), test_image(FsSize, 2));
}

// A request made while the worker pauses between two looks is taken up by
// the next look.
void RunTest::requestTakenUpWithinOneLook()
{
    DebugCapture debug;
    Bench bench((ModuleConfig()));
    QVERIFY(bench.ready());
    // Shared and atomic because the condition is copied into the clock and called from the worker
    // thread.
    const auto looks = std::make_shared<std::atomic<int>>(0);
    // Holds the worker in its third idle look, so the request arrives while it pauses between
    // looks.
    bench.clock->hold_at([looks](Wait wait) { return wait == Wait::idle_look && ++*looks == 3; });
    // Started directly so that the hold set above governs the first looks.
    bench.engine.start();
    QVERIFY(bench.clock->wait_held(5000));
    QVERIFY(bench.open());
    bench.engine.__start_flash(record(QString(), QString()), false);
    // The pauses recorded while held. The check below makes this 2, with "show 0" stamped at 3.
    const int before = bench.clock->pause_count();
    bench.clock->release();
    QVERIFY(bench.log.wait_ended(10000));

    // The third look took the request up; nothing but looks came before.
    QCOMPARE(bench.log.stamp("show 0"), before + 1);
    QCOMPARE(bench.clock->pauses().mid(0, before + 1), repeated(Wait::idle_look, 20, 3));
    // The run starts exactly once, and its debug line is the first one captured.
    QCOMPARE(debug.lines().count("run"), 1);
    QCOMPARE(debug.lines().first(), QString("run"));
}

// Two requests before the worker looks: one run, with the record and the
// mode of the second.
void RunTest::twoRequestsBeforeTheLook()
{
    Bench bench((ModuleConfig()));
    QVERIFY(bench.ready());
    // The first request points to a file that does not exist. If it were run, the download would
    // fail, not flash seed 1.
    const flash_parameter first = record(bench.image_path("first.img", Bench::missing, 0), QString());
    const flash_parameter second = record(bench.image_path("second.img", FwSize, 1), QString());
    bench.clock->hold_at(Wait::idle_look);
    bench.engine.start();
    QVERIFY(bench.clock->wait_held(5000));

    QVERIFY(bench.open());
    // Both requests come while the worker is held, before its next look.
    bench.engine.__start_flash(first, false);
    bench.engine.__start_flash(second, true);
    bench.clock->release();
    QVERIFY(bench.log.wait_ended(10000));
    QTest::qWait(100); // five more looks

    QCOMPARE(SignalLog::without_sender(bench.log.events()),
             QStringList { "show 0" } + macRead(false) + QStringList { "mac_done 1" } + downloadStart("80000")
                     + image_lines(FwSize, "20000", "80000") + FileSystemNext + NotSelected + Reboot);
    QCOMPARE(bench.sim.flash(0x20000, FwSize), test_image(FwSize, 1));
    // The overwritten first request does not leave a second run pending.
    QVERIFY(!bench.engine.start_requested());
}

// A stop in the middle of a run: the worker ends at once, the module gets
// no further command (a transfer is cancelled with three CAN), and the
// engine emits nothing once the stop has been asked for.
void RunTest::stopEndsTheRun_data()
{
    QTest::addColumn<ModuleConfig>("config");
    QTest::addColumn<int>("fwSize");
    QTest::addColumn<StopPoint>("point");
    QTest::addColumn<QList<QByteArray>>("commands");

    const ModuleConfig standard;
    const QList<QByteArray> throughWake = macCommands() << "\r";

    // Held before any command, so the module receives nothing.
    QTest::newRow("pause before the MAC read") << standard << FwSize << BeforeMacRead << QList<QByteArray>();
    QTest::newRow("MAC read") << standard << FwSize << InMacRead << QList<QByteArray> { "mac 0\r" };
    QTest::newRow("pause after the opening CR") << standard << FwSize << InWakePause << throughWake;
    ModuleConfig config = standard;
    // The module never sends the start character, so the worker stays in the xmodem start wait
    // after xr.
    config.startFault = ModuleConfig::NoStart;
    QTest::newRow("wait for the start character")
            << config << FwSize << InSync << throughWake + QList<QByteArray> { "xr\r" };
    // Paced at the line rate, so that the sender surely waits for an answer
    // while the firmware is under way.
    config = standard;
    config.baudRate = ModuleConfig::LineBaud;
    QTest::newRow("transfer") << config << 16384 << InTransfer << throughWake + QList<QByteArray> { "xr\r" };

    config = standard;
    config.silentCommands << "fe";
    // The erase gets no answer, so the worker is held while waiting for its reply after fe.
    QTest::newRow("erase wait") << config << FwSize << InEraseWait << throughWake + FirmwareCommands.mid(0, 2);

    config = standard;
    config.silentCommands << "fw";
    // The write gets no answer, so the worker is held after the full firmware command set.
    QTest::newRow("write wait") << config << FwSize << InWriteWait << throughWake + FirmwareCommands;
}

void RunTest::stopEndsTheRun()
{
    QFETCH(ModuleConfig, config);
    QFETCH(int, fwSize);
    QFETCH(StopPoint, point);
    QFETCH(QList<QByteArray>, commands);

    Bench bench(config);
    QVERIFY(bench.ready());
    const flash_parameter param = record(bench.image_path("fw.img", fwSize, 1), bench.image_path("fs.img", FsSize, 2));
    // Captured by reference for the condition, which runs in the worker thread.
    const ModuleSim &sim = bench.sim;
    // value() gives an empty array for an empty list, so the row with no commands skips the wait
    // at 414.
    const QByteArray lastCommand = commands.value(commands.size() - 1);
    bench.clock->hold_at([&sim, point](Wait wait) {
        switch (point) {
        case BeforeMacRead:
            return wait == Wait::mac_settle;
        case InMacRead:
            return wait == Wait::mac_reply;
        case InWakePause:
            return wait == Wait::wake_reply;
        case InSync:
            return wait == Wait::xmodem_start;
        case InTransfer:
            // Holds only once a block has been acknowledged, so the transfer is really under way.
            return wait == Wait::xmodem_answer && sim.eventCount(XmodemEvent::BlockAcked) > 0;
        case InEraseWait:
            return wait == Wait::erase_reply;
        case InWriteWait:
            return wait == Wait::write_reply;
        }
        // Reached only for a value outside the enum, and it never holds.
        return false;
    });
    QVERIFY(bench.start());
    QVERIFY(bench.open());
    bench.engine.__start_flash(param, true);
    QVERIFY(bench.clock->wait_held(10000));
    // Waits until the last expected command has reached the module, so the transcript check is not
    // racing the stop.
    if (!lastCommand.isEmpty())
        QVERIFY(bench.sim.waitForCommand(lastCommand, 10000));

    // The worker is held in its wait: a stop that did not end the wait in
    // progress would not return.
    bench.log.mark("stop");
    bench.engine.stop();
    // The stop must have joined the worker by the time it returns.
    QVERIFY(bench.engine.isFinished());
    // The mark is the last line, so nothing was emitted after the stop was asked for.
    QCOMPARE(bench.log.events().last(), QString("stop"));

    if (point == InSync || point == InTransfer) {
        // Only the two XMODEM points leave a reception to cancel. waitForEvent ensures find_if
        // below finds the event.
        QVERIFY(bench.sim.waitForEvent(XmodemEvent::SenderCancelled, 10000));
        const QList<XmodemEvent> events = bench.sim.events();
        const auto cancel = std::find_if(events.cbegin(), events.cend(), [](const XmodemEvent &e) {
            return e.type == XmodemEvent::SenderCancelled;
        });
        QCOMPARE(cancel->value, 3);
    }
    // Gives any stray command time to arrive before the transcript is compared.
    QTest::qWait(50);
    QCOMPARE(bench.sim.transcript(), commands);
    // A stopped run never reboots the module.
    QCOMPARE(bench.sim.rebootCount(), 0);
}

// The tests need an event loop but no GUI application.
QTEST_GUILESS_MAIN(RunTest)
#include "tst_run.moc"
