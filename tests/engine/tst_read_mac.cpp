// The MAC read against the module imitation: the module's replies and what
// the read makes of them.

#include "debug_capture.h"
#include "engine_bench.h"
#include "qextserialport.h"

#include <QtTest>

namespace {

const QString ApMac = QStringLiteral("AA:BB:CC:DD:EE:F0");
const QString StaMac = QStringLiteral("AA:BB:CC:DD:EE:F1");
// The AP reply that the standard rows expect to read: the label, the address, then OK.
const QString ApReply = "mac:" + ApMac + "\r\nOK\r\n";

// Builds a byte array from a literal that may hold NULs. N counts the terminating NUL, so N - 1
// bytes are kept, where the const char* constructor would stop at the first NUL.
template <int N>
QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

} // namespace

class ReadMacTest : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void staleInputIsDrained();
    void lateApAnswerBeforeTheStaCommand();
};

void ReadMacTest::replies_data()
{
    QTest::addColumn<ModuleConfig>("config");
    QTest::addColumn<QString>("apReply");  // the reply texts as read
    QTest::addColumn<QString>("staReply");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<int>("result");
    // The value read_mac leaves in *variant: 1 only when the STA reply was accepted under the
    // lower-case "mac:" label, otherwise 0.
    QTest::addColumn<int>("fwOnly");
    QTest::addColumn<QString>("apText");
    QTest::addColumn<QString>("staText");

    const ModuleConfig standard;
    ModuleConfig firmwareOnly;
    firmwareOnly.variant = ModuleConfig::FirmwareOnly;

    // The log line shows which label matched: lower-case "mac:" gives "ap mac ok", while "MAC:"
    // gives "STA MAC OK".
    QTest::newRow("AP mac:, STA MAC:")
            << standard << ApReply << "MAC:" + StaMac + "\r\nOK\r\n"
            << QStringList { "ap mac ok", "STA MAC OK" } << 0 << 0 << ApMac << StaMac;
    QTest::newRow("both mac:, firmware-only module")
            << firmwareOnly << ApReply << "mac:" + StaMac + "\r\nOK\r\n"
            << QStringList { "ap mac ok", "sta mac ok" } << 0 << 1 << ApMac << StaMac;

    ModuleConfig config = standard;
    config.replies["mac 0"] = ModuleConfig::macReply("MAC:", ApMac.toLatin1());
    QTest::newRow("both MAC:")
            << config << "MAC:" + ApMac + "\r\nOK\r\n" << "MAC:" + StaMac + "\r\nOK\r\n"
            << QStringList { "AP MAC OK", "STA MAC OK" } << 0 << 0 << ApMac << StaMac;

    // The AP reply is tested for "mac:" first, the STA reply for "MAC:" first.
    const QString both = "MAC:11:11:11:11:11:11 mac:22:22:22:22:22:22\r\nOK\r\n";
    config = firmwareOnly;
    // Each reply holds both labels. AP takes the address after "mac:" and STA the one after
    // "MAC:", so they come out swapped against their order in the text.
    config.replies["mac 0"] = both.toLatin1();
    config.replies["mac 1"] = both.toLatin1();
    QTest::newRow("both labels in each reply")
            << config << both << both << QStringList { "ap mac ok", "STA MAC OK" } << 0 << 0
            << "22:22:22:22:22:22" << "11:11:11:11:11:11";

    config = standard;
    // A label with no OK fails the AP read: the result is -1, the AP text is empty and the log
    // says "ap_mac failed".
    config.replies["mac 0"] = ModuleConfig::macReply("mac:", ApMac.toLatin1(), false);
    QTest::newRow("AP label without OK")
            << config << "mac:" + ApMac + "\r\n" << "MAC:" + StaMac + "\r\nOK\r\n"
            << QStringList { "ap_mac failed", "STA MAC OK" } << -1 << 0 << QString() << StaMac;

    config = firmwareOnly;
    config.replies["mac 1"] = ModuleConfig::macReply("mac:", StaMac.toLatin1(), false);
    QTest::newRow("STA label without OK")
            << config << ApReply << "mac:" + StaMac + "\r\n"
            << QStringList { "ap mac ok", "sta_mac failed" } << -1 << 0 << ApMac << QString();

    config = firmwareOnly;
    config.silentCommands << "mac 0";
    QTest::newRow("AP unanswered, STA mac:")
            << config << QString() << "mac:" + StaMac + "\r\nOK\r\n"
            << QStringList { "ap_mac failed", "sta mac ok" } << -1 << 1 << QString() << StaMac;

    config = standard;
    // OK without any label gives the upper-case failure lines, unlike a missing OK, which gives
    // "ap_mac failed".
    config.replies["mac 0"] = "OK\r\n";
    config.replies["mac 1"] = "OK\r\n";
    QTest::newRow("OK without a label")
            << config << "OK\r\n" << "OK\r\n" << QStringList { "AP MAC failed", "STA MAC failed" }
            << -1 << 0 << QString() << QString();

    config = standard;
    // OK may come before the label. The address is whatever follows the label, even when it is
    // shorter than the 17 characters of a full address: "12:34" for AP, and an empty text for the
    // STA reply that ends at its label.
    config.replies["mac 0"] = "OK\r\nmac:12:34";
    config.replies["mac 1"] = "OK MAC:";
    QTest::newRow("fewer than 17 characters after the label")
            << config << "OK\r\nmac:12:34" << "OK MAC:" << QStringList { "ap mac ok", "STA MAC OK" }
            << 0 << 0 << "12:34" << QString();

    config = standard;
    // The text as read stops at the NUL, so the STA reply is only "OK" and has no label.
    config.replies["mac 1"] = raw("OK\r\n\0MAC:AA:BB:CC:DD:EE:F1\r\n");
    QTest::newRow("NUL before the label")
            << config << ApReply << "OK\r\n" << QStringList { "ap mac ok", "STA MAC failed" }
            << -1 << 0 << ApMac << QString();

    config = standard;
    // Neither command is answered, so both reads fail with the underscore failure lines.
    config.silent = true;
    QTest::newRow("no answer")
            << config << QString() << QString() << QStringList { "ap_mac failed", "sta_mac failed" }
            << -1 << 0 << QString() << QString();

    // The AP answer comes with the STA answer, ahead of it.
    config = standard;
    // The AP answer is held back and sent ahead of the STA answer, so the AP read fails and the
    // STA read sees both answers.
    config.lateApReply = true;
    QTest::newRow("late AP answer")
            << config << QString() << ApReply + "MAC:" + StaMac + "\r\nOK\r\n"
            << QStringList { "ap_mac failed", "STA MAC OK" } << -1 << 0 << QString() << StaMac;
    // Here the STA reply is searched for "mac:" first, which finds the AP address ahead of the STA
    // one, so staText is ApMac.
    config.variant = ModuleConfig::FirmwareOnly;
    QTest::newRow("late AP answer, firmware-only module")
            << config << QString() << ApReply + "mac:" + StaMac + "\r\nOK\r\n"
            << QStringList { "ap_mac failed", "sta mac ok" } << -1 << 1 << QString() << ApMac;
}

void ReadMacTest::replies()
{
    QFETCH(ModuleConfig, config);
    QFETCH(QString, apReply);
    QFETCH(QString, staReply);
    QFETCH(QStringList, logs);
    QFETCH(int, result);
    QFETCH(int, fwOnly);
    QFETCH(QString, apText);
    QFETCH(QString, staText);

    Bench bench(config);
    QVERIFY(bench.ready());
    QVERIFY(bench.open());
    DebugCapture debug;

    // Starts at 1, so the rows that expect 0 show that read_mac clears it.
    int variant = 1; // as a previous read may have left it
    QCOMPARE(bench.engine.read_mac(&variant), result);
    QCOMPARE(variant, fwOnly);

    // The status line comes first with argument 1, then the AP log line, the STA log line, and the
    // mac event with both texts joined by "|".
    QCOMPARE(bench.log.events(), QStringList({ "status MAC读取中 1", "log " + logs.at(0), "log " + logs.at(1),
                                               "mac " + apText + "|" + staText }));
    QCOMPARE(debug.lines(), QStringList({ debug_line("ap mac:", apReply), debug_line("sta mac:", staReply) }));
    // One settle pause of 30, then a reply pause of 10 after each command, whatever the replies
    // are.
    QCOMPARE(bench.clock->pauses(), QList<TimedWait>({ { Wait::mac_settle, 30 }, { Wait::mac_reply, 10 },
                                                       { Wait::mac_reply, 10 } }));
    QCOMPARE(bench.sim.transcript(), QList<QByteArray>({ "mac 0\r", "mac 1\r" }));
}

// Input that waits on the line before the read is not taken for a reply.
void ReadMacTest::staleInputIsDrained()
{
    Bench bench((ModuleConfig()));
    QVERIFY(bench.ready());
    QVERIFY(bench.open());
    // Sending both commands directly leaves their two answers unread on the port, 2 *
    // ApReply.size() bytes in all.
    bench.engine.serial_write("mac 0\r");
    bench.engine.serial_write("mac 1\r");
    QTRY_COMPARE(bench.engine.port()->bytesAvailable(), qint64(2 * ApReply.size()));

    ModuleConfig config = bench.sim.config();
    config.silent = true;
    // From here on the module stays silent, so any reply read_mac finds could only be the stale
    // input.
    bench.sim.setConfig(config);
    bench.forget_answers();
    int variant = 0;
    // Both reads fail, which shows the waiting answers were drained rather than taken as replies.
    QCOMPARE(bench.engine.read_mac(&variant), -1);
    QCOMPARE(bench.log.events(),
             QStringList({ "status MAC读取中 1", "log ap_mac failed", "log sta_mac failed", "mac |" }));
}

// An AP answer that comes after the AP read, before "mac 1" goes out, is
// read as the STA reply: nothing drains the line between the two commands.
// Here it supplies the "OK" and the label of a STA command that the module
// leaves unanswered.
void ReadMacTest::lateApAnswerBeforeTheStaCommand()
{
    ModuleConfig config;
    config.lateApReply = true;
    config.silentCommands << "mac 1";
    Bench bench(config);
    QVERIFY(bench.ready());
    QVERIFY(bench.open());

    // The AP part has failed; the held answer reaches the port before the
    // engine goes on.
    bool arrived = false;
    // The connection ends with context when the test returns.
    QObject context;
    // A direct connection runs this lambda inside read_mac on this thread, after the AP read logs
    // its failure and before "mac 1" is sent.
    QObject::connect(&bench.engine, &MPThread::ui_debug, &context, [&](const QString &line) {
        if (line != QLatin1String("ap_mac failed"))
            return;
        bench.sim.releaseHeldReply();
        // Waits until the whole held AP answer is on the port, so the STA read is sure to find it.
        arrived = QTest::qWaitFor([&] { return bench.engine.port()->bytesAvailable() >= ApReply.size(); });
    }, Qt::DirectConnection);

    int variant = 0;
    QCOMPARE(bench.engine.read_mac(&variant), -1);
    QVERIFY(arrived);
    // The held answer carries "mac:", so the STA read accepts it under that label and sets variant
    // to 1, and the STA text becomes the AP address.
    QCOMPARE(variant, 1);
    QCOMPARE(bench.log.events(),
             QStringList({ "status MAC读取中 1", "log ap_mac failed", "log sta mac ok", "mac |" + ApMac }));
    // "mac 1" still went out, even though the module left it unanswered.
    QCOMPARE(bench.sim.transcript(), QList<QByteArray>({ "mac 0\r", "mac 1\r" }));
}

QTEST_GUILESS_MAIN(ReadMacTest)
#include "tst_read_mac.moc"
