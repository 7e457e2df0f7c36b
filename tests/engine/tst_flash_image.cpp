// Programming one image against the module imitation: the commands, the
// replies to the erase and the write command, and image files that cannot
// be sent.

#include "debug_capture.h"
#include "engine_bench.h"
#include "test_image.h"

#include <QtTest>

#include <thread>

#include <sys/stat.h>

namespace {

// Runs flash_image in a thread of its own, as the worker would, while this
// thread lets the engine's time run virtually once the module is quiet.
int program(Bench &bench, const image_parameter &image, const Quiet &quiet, const DebugCapture &debug,
            bool *reached)
{
    int result = 1;
    // The worker writes result and this thread reads it only after join, so the lambda's reference
    // never races.
    std::thread worker([&] { result = bench.engine.flash_image(image); });
    *reached = bench.go_quiet(quiet, &debug);
    worker.join();
    return result;
}

QStringList withEnd(QStringList lines, const QStringList &end)
{
    return lines + end;
}

} // namespace

class FlashImageTest : public QObject
{
    Q_OBJECT

private slots:
    void programming_data();
    void programming();
    void developerLines();
    void imageNotSent_data();
    void imageNotSent();
};

void FlashImageTest::programming_data()
{
    QTest::addColumn<ModuleConfig>("config");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("eraseLen");
    QTest::addColumn<int>("size");
    QTest::addColumn<Quiet>("quiet");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<int>("waitPolls"); // polls of the wait that failed; -1: none failed

    const ModuleConfig standard;
    const QStringList worked = image_lines(700, "20000", "80000");
    // 700 bytes is 0x2BC, the length field of the write command; the last field is 1770 in every
    // row.
    const QList<QByteArray> workedCommands { "xr\r", "fe 20000 80000\r", "fw 20000 2BC 1770\r" };
    // The first two commands only, for rows that fail at the erase and so never send fw.
    const QList<QByteArray> throughErase = workedCommands.mid(0, 2);
    // The events of a good run up to the erase, followed by the failure log line and the status
    // line with argument 0.
    const QStringList eraseFailed = withEnd(worked.mid(0, lines_through_erase),
                                            { "log flash erase failed", "status 擦除失败 0" });
    const QStringList writeFailed = withEnd(worked, { "log flash write failed", "status 写入失败 0" });

    QTest::newRow("700 bytes") << standard << "20000" << "80000" << 700 << Quiet::never() << 0 << worked
                               << workedCommands << -1;
    // The erase command keeps the address as given, in lower case, while the write command carries
    // it as A0000; 300 bytes is 0x12C.
    QTest::newRow("address in lower case")
            << standard << "a0000" << "40000" << 300 << Quiet::never() << 0
            << image_lines(300, "a0000", "40000")
            << QList<QByteArray>({ "xr\r", "fe a0000 40000\r", "fw A0000 12C 1770\r" }) << -1;
    // An empty image is still erased, and then written with a length of 0.
    QTest::newRow("empty image")
            << standard << "20000" << "80000" << 0 << Quiet::never() << 0 << image_lines(0, "20000", "80000")
            << QList<QByteArray>({ "xr\r", "fe 20000 80000\r", "fw 20000 0 1770\r" }) << -1;

    ModuleConfig config = standard;
    // An erase answer that comes 300 ms late is still accepted, and no wait fails.
    config.eraseDelayMs = 300;
    QTest::newRow("erase answered after 300 ms")
            << config << "20000" << "80000" << 700 << Quiet::never() << 0 << worked << workedCommands << -1;

    config = standard;
    // ERR alone fails the erase with -1; in the next row, ERR followed by OK in the same read
    // counts as success.
    config.replies["fe"] = "ERR\r\n";
    QTest::newRow("erase ERR") << config << "20000" << "80000" << 700 << Quiet::never() << -1 << eraseFailed
                               << throughErase << -1;
    config.replies["fe"] = "ERR OK\r\n";
    QTest::newRow("erase ERR and OK in one read")
            << config << "20000" << "80000" << 700 << Quiet::never() << 0 << worked << workedCommands << -1;
    // The reply check is case-sensitive, so a lower-case ok is not accepted. The erase wait then
    // runs all of its 3000 polls, in virtual time once the debug line of that reply has been seen.
    config.replies["fe"] = "ok\r\n";
    QTest::newRow("erase ok in lower case")
            << config << "20000" << "80000" << 700 << Quiet::after_debug(debug_line("erase:", "ok\r\n")) << -1
            << eraseFailed << throughErase << 3000;

    // The "K" is held back until the engine has read the "O".
    config = standard;
    // OK arrives in two reads, and the 600000 ms gap holds the K back. The halves are not joined,
    // so the erase wait fails after 3000 polls.
    config.splitOk << "fe";
    config.gapMs = 600000;
    QTest::newRow("erase OK split over two reads")
            << config << "20000" << "80000" << 700
            << Quiet::after_debug(debug_line("erase:", "K\r\n")).hurrying_after(debug_line("erase:", "O")) << -1
            << eraseFailed << throughErase << 3000;

    config = standard;
    // A NUL ahead of the OK also fails the erase wait, whose time runs virtually from the erase
    // command on.
    config.nulBeforeOk << "fe";
    QTest::newRow("erase OK behind a NUL")
            << config << "20000" << "80000" << 700 << Quiet::after_command("fe 20000 80000\r") << -1
            << eraseFailed << throughErase << 3000;

    config = standard;
    // With no reply at all, the erase wait runs out its 3000 polls.
    config.silentCommands << "fe";
    QTest::newRow("erase never answered")
            << config << "20000" << "80000" << 700 << Quiet::after_command("fe 20000 80000\r") << -1
            << eraseFailed << throughErase << 3000;

    config = standard;
    // Write replies follow the same rules as erase replies: ERR fails with -1, ERR OK succeeds,
    // and lower-case ok runs the wait out.
    config.replies["fw"] = "ERR\r\n";
    QTest::newRow("write ERR") << config << "20000" << "80000" << 700 << Quiet::never() << -1 << writeFailed
                               << workedCommands << -1;
    config.replies["fw"] = "ERR OK\r\n";
    QTest::newRow("write ERR and OK in one read")
            << config << "20000" << "80000" << 700 << Quiet::never() << 0 << worked << workedCommands << -1;
    config.replies["fw"] = "ok\r\n";
    QTest::newRow("write ok in lower case")
            << config << "20000" << "80000" << 700 << Quiet::after_command("fw 20000 2BC 1770\r") << -1
            << writeFailed << workedCommands << 3000;

    config = standard;
    config.silentCommands << "fw";
    QTest::newRow("write never answered")
            << config << "20000" << "80000" << 700 << Quiet::after_command("fw 20000 2BC 1770\r") << -1
            << writeFailed << workedCommands << 3000;

    config = standard;
    // An empty xr reply means no OK after the transfer completes. The engine logs transmit error
    // -5 and sends neither erase nor write, and no reply wait fails.
    config.replies["xr"] = QByteArray();
    QTest::newRow("no OK after the transfer")
            << config << "20000" << "80000" << 700 << Quiet::after_event(XmodemEvent::Completed) << -1
            << withEnd(worked.mid(0, lines_through_transfer),
                       { "log xmodem transmit error:-5", "status 传输错误 0" })
            << QList<QByteArray>({ "xr\r" }) << -1;
}

void FlashImageTest::programming()
{
    QFETCH(ModuleConfig, config);
    QFETCH(QString, addr);
    QFETCH(QString, eraseLen);
    QFETCH(int, size);
    QFETCH(Quiet, quiet);
    QFETCH(int, result);
    QFETCH(QStringList, events);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(int, waitPolls);

    Bench bench(config);
    QVERIFY(bench.ready());
    QVERIFY(bench.open());
    DebugCapture debug;
    const image_parameter image { addr, eraseLen, bench.image_path("image.img", size, 1) };
    // An empty path would mean the bench could not make the image file.
    QVERIFY(!image.img_path.isEmpty());

    bool reached = false;
    QCOMPARE(program(bench, image, quiet, debug, &reached), result);
    QVERIFY(reached);
    const QStringList seen = bench.log.events();
    QCOMPARE(SignalLog::without_sender(seen), events);
    // Retried until the imitation's transcript matches, which gives it time to take in the last
    // command.
    QTRY_COMPARE(bench.sim.transcript(), commands);

    // The failed wait lies between the command and its "failed" line,
    // which the red status text follows.
    if (waitPolls >= 0) {
        // After a failed wait the last three events are the command's log line, the failure line
        // and the status line, so the command sits third from the end.
        const QString command = seen.at(seen.size() - 3);
        // The command text tells which wait failed: a line starting with "log fe " is the erase
        // reply, any other is the write reply.
        const Wait wait = command.startsWith(QLatin1String("log fe ")) ? Wait::erase_reply : Wait::write_reply;
        // The pauses logged between the command and its failure line must be exactly the polls of
        // that one wait, waitPolls of them.
        QCOMPARE(bench.log.pauses_between(command, seen.at(seen.size() - 2)), repeated(wait, 2, waitPolls));
    }
    // A write answered with a set reply is not carried out by the imitation.
    if (result == 0 && !config.replies.contains("fw")) {
        // addr is hex text, so a0000 and A0000 both read as 0xA0000.
        const int address = addr.toInt(nullptr, 16);
        // The flash at that address must hold the same bytes as the image made with seed 1.
        QCOMPARE(bench.sim.flash(address, size), test_image(size, 1));
    }
}

// The developer lines of a good run, and the wait that ends with the first
// read that holds "OK".
void FlashImageTest::developerLines()
{
    Bench bench((ModuleConfig()));
    QVERIFY(bench.ready());
    QVERIFY(bench.open());
    DebugCapture debug;
    const image_parameter image { "20000", "80000", bench.image_path("image.img", 700, 1) };
    bool reached = false;
    QCOMPARE(program(bench, image, Quiet::never(), debug, &reached), 0);

    QStringList lines;
    for (const QString &line : debug.lines()) {
        if (line.startsWith("xmodem transmit ") || line.startsWith("erase:") || line.startsWith("flash "))
            lines.append(line);
    }
    // Of all the debug lines, five are kept: transfer start, transfer end, the erase reply, erase
    // success and write success.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.mid(0, 3), QStringList({ "xmodem transmit starting", "xmodem transmit end",
                                            debug_line("erase:", "OK\r\n") }));
    // The number at the end of each success line is the index of the poll that brought OK.
    QVERIFY2(QRegularExpression("^flash erase ok: \\d+$").match(lines.at(3)).hasMatch(), qPrintable(lines.at(3)));
    QVERIFY2(QRegularExpression("^flash write ok: \\d+$").match(lines.at(4)).hasMatch(), qPrintable(lines.at(4)));

    // Each wait ended with the read that brought "OK": as many polls as its index, plus one.
    const int erasePolls = lines.at(3).section(' ', -1).toInt() + 1;
    const int writePolls = lines.at(4).section(' ', -1).toInt() + 1;
    // The pauses between the erase command's log line and the first write log line are the polls
    // of the erase wait.
    QCOMPARE(bench.log.pauses_between("log fe 20000 80000\r", "log flash write").size(), erasePolls);
    // The write wait's polls are every clock pause after the stamp of the write command's log
    // line.
    QCOMPARE(bench.clock->pauses().size() - bench.log.stamp("log fw 20000 2BC 1770\r"), writePolls);
}

// Image files that are not sent: nothing at all goes to the module.
void FlashImageTest::imageNotSent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("events");

    // An empty path only logs that no image was selected and returns 0. Every other unusable file
    // returns -1 and logs the not-found status and log lines.
    const QStringList notFound { "status 未发现软件 0", "log firmware not found!" };
    QTest::newRow("empty path") << "none" << qint64(0) << 0 << QStringList { "log firmware img not selected." };
    QTest::newRow("no such file") << "missing" << qint64(0) << -1 << notFound;
    QTest::newRow("a folder") << "folder" << qint64(0) << -1 << notFound;
    QTest::newRow("a pipe") << "fifo" << qint64(0) << -1 << notFound;
    QTest::newRow("a device") << "device" << qint64(0) << -1 << notFound;
    // Files from 2^31 - 1 bytes up are refused with a too-large line, which comes ahead of the
    // not-found lines.
    QTest::newRow("2^31 - 1 bytes")
            << "sparse" << qint64(0x7FFFFFFF) << -1
            << QStringList { "log firmware image too large: 2147483647 bytes" } + notFound;
    QTest::newRow("2^31 bytes")
            << "sparse" << qint64(0x80000000) << -1
            << QStringList { "log firmware image too large: 2147483648 bytes" } + notFound;
    // Cut to an int this size would read as 700 bytes.
    QTest::newRow("4 GiB + 700 bytes")
            << "sparse" << qint64(0x1000002BC) << -1
            << QStringList { "log firmware image too large: 4294967996 bytes" } + notFound;
}

void FlashImageTest::imageNotSent()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(int, result);
    QFETCH(QStringList, events);

    Bench bench((ModuleConfig()));
    QVERIFY(bench.ready());
    QVERIFY(bench.open());
    QString path;
    if (kind == "missing") {
        // The path names no file, which gives the no-such-file row.
        path = bench.image_path("image.img", Bench::missing, 0);
    } else if (kind == "folder") {
        path = bench.images.path();
    } else if (kind == "fifo") {
        path = bench.images.filePath("pipe.img");
        // A named pipe, readable and writable by its owner only; the row expects it refused like a
        // missing file.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        // A character device, which never ends when read.
        path = "/dev/zero";
    } else if (kind == "sparse") {
        path = bench.images.filePath("huge.img");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize grows the empty file to the row's size without writing any data; only the size
        // matters here.
        QVERIFY(file.resize(size));
    }

    // Called directly on this thread, without program(), since none of these rows reaches a reply
    // wait.
    QCOMPARE(bench.engine.flash_image({ "20000", "80000", path }), result);
    QCOMPARE(bench.log.events(), events);
    // A short wait lets any byte the engine sent reach the imitation before the transcript is
    // checked to be empty.
    QTest::qWait(50);
    QCOMPARE(bench.sim.transcript(), QList<QByteArray>());
}

QTEST_GUILESS_MAIN(FlashImageTest)
#include "tst_flash_image.moc"
