// The imitation on its pseudo-terminal, driven by a bare raw-mode client:
// command answers, a whole programming sequence, timing faults, pacing,
// unplugging, the COM map link and waiting on records.

#include "commap.h"
#include "qextserialenumerator.h"
#include "modulesim.h"
#include "rawport.h"
#include "xmodemvectors.h"

#include <QtTest>

#include <thread>

using namespace Vectors;

Q_DECLARE_METATYPE(ModuleConfig)

namespace {

// Answer to "mac 0" under a default configuration, shared by several tests as proof that the
// imitation is answering.
const QByteArray ApReply = "mac:AA:BB:CC:DD:EE:F0\r\nOK\r\n";

// XMODEM from the client's side, with hand-built packets.
bool sendImage(RawPort &port, const QByteArrayList &packets)
{
    // Runs a CRC-mode transfer: it fails if the first byte back is not "C", if any packet is not
    // ACKed within 2 s, or if "OK\r\n" does not follow EOT.
    port.write("xr\r");
    if (port.read(1, 2000) != "C")
        return false;
    for (const QByteArray &packet : packets) {
        port.write(packet);
        if (port.read(1, 2000) != QByteArray(1, ACK))
            return false;
    }
    port.write(QByteArray(1, EOT));
    return port.readUntil("OK\r\n", 2000) == "OK\r\n";
}

QList<XmodemEvent::Type> typesOf(const QList<XmodemEvent> &events)
{
    QList<XmodemEvent::Type> types;
    for (const XmodemEvent &event : events)
        types.append(event.type);
    return types;
}

} // namespace

class TestModuleSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commands_data();
    void commands();
    void programming();
    void reopenBetweenRuns();
    void lateApAnswer();
    void splitAnswer();
    void slowErase();
    void pacing();
    void unplug_data();
    void unplug();
    void comMapLink();
    void waiting();

private:
    QTemporaryDir configHome;
};

void TestModuleSim::initTestCase()
{
    QVERIFY(configHome.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
}

void TestModuleSim::commands_data()
{
    QTest::addColumn<bool>("fwOnly");
    QTest::addColumn<bool>("received");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    // fwOnly selects the variant, which changes the STA MAC prefix. received sends one 128-byte
    // block first, so that "fw" has data to write.
    QTest::newRow("AP MAC") << false << false << QByteArray("mac 0\r") << ApReply;
    QTest::newRow("STA MAC, firmware and file system") << false << false << QByteArray("mac 1\r")
            << QByteArray("MAC:AA:BB:CC:DD:EE:F1\r\nOK\r\n");
    QTest::newRow("STA MAC, firmware only") << true << false << QByteArray("mac 1\r")
            << QByteArray("mac:AA:BB:CC:DD:EE:F1\r\nOK\r\n");
    QTest::newRow("AP MAC, firmware only") << true << false << QByteArray("mac 0\r") << ApReply;
    QTest::newRow("bare CR") << false << false << QByteArray("\r") << QByteArray("\r\n> ");
    QTest::newRow("unknown") << false << false << QByteArray("hello\r") << QByteArray("ERR\r\n");
    QTest::newRow("mac 2") << false << false << QByteArray("mac 2\r") << QByteArray("ERR\r\n");
    // Operands are hex without a prefix. The end rows show the boundary: C0000 + 40000 ends at
    // 0x100000 and is accepted, while F0000 + 20000 ends at 0x110000 and is refused.
    QTest::newRow("erase") << false << false << QByteArray("fe 20000 80000\r") << QByteArray("OK\r\n");
    QTest::newRow("erase to the end") << false << false << QByteArray("fe C0000 40000\r") << QByteArray("OK\r\n");
    QTest::newRow("erase past the end") << false << false << QByteArray("fe F0000 20000\r") << QByteArray("ERR\r\n");
    QTest::newRow("erase, bad digit") << false << false << QByteArray("fe 2000G 10\r") << QByteArray("ERR\r\n");
    QTest::newRow("erase, prefix") << false << false << QByteArray("fe 0x20000 10\r") << QByteArray("ERR\r\n");
    QTest::newRow("erase, operand missing") << false << false << QByteArray("fe 20000\r") << QByteArray("ERR\r\n");
    QTest::newRow("write, nothing received") << false << false << QByteArray("fw 20000 80 1770\r")
                                             << QByteArray("ERR\r\n");
    // Length 80 is 128 bytes, exactly one received block; 2B writes part of it, and 81 asks for
    // one byte more than was received.
    QTest::newRow("write") << false << true << QByteArray("fw 20000 80 1770\r") << QByteArray("OK\r\n");
    QTest::newRow("write, part") << false << true << QByteArray("fw 20000 2B 1770\r") << QByteArray("OK\r\n");
    QTest::newRow("write more than received") << false << true << QByteArray("fw 20000 81 1770\r")
                                              << QByteArray("ERR\r\n");
    // FFFC0 + 80 ends at 0x100040, past the end accepted by the erase rows.
    QTest::newRow("write past the end") << false << true << QByteArray("fw FFFC0 80 1770\r")
                                        << QByteArray("ERR\r\n");
    QTest::newRow("write, operand missing") << false << true << QByteArray("fw 20000 80\r")
                                            << QByteArray("ERR\r\n");
}

void TestModuleSim::commands()
{
    QFETCH(bool, fwOnly);
    QFETCH(bool, received);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);

    ModuleConfig config;
    config.variant = fwOnly ? ModuleConfig::FirmwareOnly : ModuleConfig::FirmwareAndFileSystem;
    ModuleSim sim(config);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    RawPort port(sim.portPath());
    QVERIFY(port.isOpen());
    if (received)
        QVERIFY(sendImage(port, {crcPacket(1, ascending(), AscendingCrc)}));

    port.write(command);
    // Reading exactly the reply's length and then hearing 20 ms of silence shows that nothing
    // follows the reply.
    QCOMPARE(port.read(reply.size(), 2000), reply);
    QCOMPARE(port.readFor(20), QByteArray());
    QCOMPARE(sim.transcript().last(), command);
}

// One image received, erased over and written, then the reboot; the
// commands come in pieces.
void TestModuleSim::programming()
{
    ModuleSim sim;
    QVERIFY(sim.start());
    RawPort port(sim.portPath());
    QVERIFY(sendImage(port, {crcPacket(1, ascending(), AscendingCrc),
                             crcPacket(2, highHalf(), HighHalfCrc)}));
    QCOMPARE(sim.image(), ascending() + highHalf());

    // The short sleeps make the pieces reach the imitation as separate writes.
    for (const QByteArray piece : {"fe A0", "000 40", "000\r"}) {
        port.write(piece);
        QTest::qSleep(2);
    }
    QCOMPARE(port.read(4, 2000), QByteArray("OK\r\n"));
    // Length 100 is 256 bytes, both received blocks.
    port.write("fw A0000 100 1770\r");
    QCOMPARE(port.read(4, 2000), QByteArray("OK\r\n"));
    port.write("r 0\r");
    port.write("\n");
    // The "\n" joins "r 0\r", so the wait is for the combined command text.
    QVERIFY(sim.waitForCommand("r 0\r\n", 2000));

    QCOMPARE(sim.rebootCount(), 1);
    QCOMPARE(sim.flash(0xA0000, 256), ascending() + highHalf());
    const QByteArray flash = sim.flash();
    QCOMPARE(flash.size(), ModuleSim::FlashSize);
    QCOMPARE(flash.count('\xff'), ModuleSim::FlashSize - 256 + 1); // 0xFF is in the data once
    QCOMPARE(sim.transcript(), (QByteArrayList{"xr\r", "fe A0000 40000\r", "fw A0000 100 1770\r", "r 0\r\n"}));
    // Each block is recorded as received and then acked, before EOT and completion.
    QCOMPARE(typesOf(sim.events()),
             (QList<XmodemEvent::Type>{XmodemEvent::Started, XmodemEvent::BlockReceived,
                                       XmodemEvent::BlockAcked, XmodemEvent::BlockReceived,
                                       XmodemEvent::BlockAcked, XmodemEvent::EndOfTransmission,
                                       XmodemEvent::Completed}));
}

// The tool closes the port after each run and opens it again for the next.
void TestModuleSim::reopenBetweenRuns()
{
    ModuleSim sim;
    QVERIFY(sim.start());
    for (int run = 0; run < 3; ++run) {
        // Each loop pass opens a new RawPort and closes it when the pass ends, as a tool does
        // between runs.
        RawPort port(sim.portPath());
        QVERIFY(port.isOpen());
        port.write("mac 0\r");
        QCOMPARE(port.read(ApReply.size(), 2000), ApReply);
    }
    QCOMPARE(sim.transcript().size(), 3);
}

void TestModuleSim::lateApAnswer()
{
    ModuleConfig config;
    config.lateApReply = true;
    ModuleSim sim(config);
    QVERIFY(sim.start());
    RawPort port(sim.portPath());
    port.write("mac 0\r");
    // 30 ms of silence shows that the AP answer is being held.
    QCOMPARE(port.readFor(30), QByteArray());
    port.write("mac 1\r");
    const QByteArray both = ApReply + "MAC:AA:BB:CC:DD:EE:F1\r\nOK\r\n";
    // The second command releases both answers together, the AP answer first.
    QCOMPARE(port.read(both.size(), 2000), both);
}

void TestModuleSim::splitAnswer()
{
    ModuleConfig config;
    config.splitOk << "fe";
    config.gapMs = 600000; // the rest comes only when hurried
    ModuleSim sim(config);
    QVERIFY(sim.start());
    RawPort port(sim.portPath());
    port.write("fe 20000 80000\r");
    QCOMPARE(port.read(1, 2000), QByteArray("O"));
    // 100 ms after "O" nothing more has come, and hurry() then releases "K\r\n".
    QCOMPARE(port.readFor(100), QByteArray());
    sim.hurry();
    QCOMPARE(port.read(3, 2000), QByteArray("K\r\n"));
}

void TestModuleSim::slowErase()
{
    ModuleConfig config;
    config.eraseDelayMs = 150;
    ModuleSim sim(config);
    QVERIFY(sim.start());
    RawPort port(sim.portPath());
    QElapsedTimer timer;
    timer.start();
    port.write("fe 20000 80000\r");
    QCOMPARE(port.read(4, 2000), QByteArray("OK\r\n"));
    // The erase answer cannot come sooner than its 150 ms delay.
    QVERIFY(timer.elapsed() >= 150);
}

// At 9600 baud the 6 command bytes and the 27 answer bytes take 34.4 ms on
// the line. Pacing is switched on while the imitation runs.
void TestModuleSim::pacing()
{
    ModuleSim sim;
    QVERIFY(sim.start());
    ModuleConfig config = sim.config();
    config.baudRate = 9600;
    sim.setConfig(config);
    RawPort port(sim.portPath());
    QElapsedTimer timer;
    timer.start();
    port.write("mac 0\r");
    QCOMPARE(port.read(ApReply.size(), 2000), ApReply);
    // 33 bytes of 10 bits each is 330 bits; at 9600 baud that is 34.375 ms, so at least 34 whole
    // milliseconds must pass.
    QVERIFY2(timer.elapsed() >= 34, qPrintable(QString::number(timer.elapsed())));
}

void TestModuleSim::unplug_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("by call") << "call";
    QTest::newRow("on a command") << "command";
    QTest::newRow("at a packet") << "packet";
}

// The client's port fails, the device goes away, the records stay.
void TestModuleSim::unplug()
{
    QFETCH(QString, how);

    // Both triggers are set, and each row fires just one: a direct call, the "fe" command, or
    // packet 2 of a transfer.
    ModuleConfig config;
    config.unplugOnCommand = "fe";
    config.unplugAtPacket = 2;
    ModuleSim sim(config);
    QVERIFY(sim.start());
    const QString path = sim.portPath();
    RawPort port(path);
    port.write("mac 0\r");
    QCOMPARE(port.read(ApReply.size(), 2000), ApReply);

    if (how == "call") {
        sim.unplug();
        QVERIFY(sim.isUnplugged());
    } else if (how == "command") {
        port.write("fe 20000 80000\r");
    } else {
        port.write("xr\r");
        QCOMPARE(port.read(1, 2000), QByteArray("C"));
        port.write(crcPacket(1, ascending(), AscendingCrc));
        QCOMPARE(port.read(1, 2000), QByteArray(1, ACK));
        port.write(crcPacket(2, highHalf(), HighHalfCrc));
    }
    // Whichever way the unplug happens, the same Unplugged event is recorded.
    QVERIFY(sim.waitForEvent(XmodemEvent::Unplugged, 2000));
    QVERIFY(sim.isUnplugged());
    // The client sees a hang-up, the device path disappears and cannot be opened again, yet the
    // transcript survives.
    QVERIFY(port.hungUp(1000));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!RawPort(path).isOpen());
    QCOMPARE(sim.transcript().first(), QByteArray("mac 0\r"));
}

void TestModuleSim::comMapLink()
{
    ModuleSim sim;
    // Linking is refused before start, and "COM0" and "ttyS0" are refused as names.
    QVERIFY(!sim.linkAs("COM5")); // not started
    QVERIFY(sim.start());
    QVERIFY(!sim.linkAs("COM0"));
    QVERIFY(!sim.linkAs("ttyS0"));
    QVERIFY2(sim.linkAs("COM5"), qPrintable(sim.errorString()));
    // Enumeration runs before ComMap::resolve, as in tst_executable.
    QextSerialEnumerator::getPorts();
    QCOMPARE(sim.linkPath(), ComMap::folder() + "/COM5");
    QCOMPARE(ComMap::resolve("COM5"), sim.portPath());

    RawPort port(sim.linkPath());
    port.write("mac 0\r");
    QCOMPARE(port.read(ApReply.size(), 2000), ApReply);

    const QString link = sim.linkPath();
    // stop removes the link, after which the name no longer resolves.
    sim.stop();
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(ComMap::resolve("COM5").isEmpty());
}

void TestModuleSim::waiting()
{
    ModuleSim sim;
    QVERIFY(sim.start());
    QVERIFY(!sim.waitForCommand("mac 0\r", 50));

    RawPort port(sim.portPath());
    // The writer sends the reboot command 50 ms after the wait begins, so waitFor has to wait for
    // it rather than see a result that is already there.
    std::thread writer([&port] {
        QTest::qSleep(50);
        port.write("r 0\r\n");
    });
    const bool rebooted = sim.waitFor([&sim] { return sim.rebootCount() == 1; }, 2000);
    // join comes before the QVERIFY, because QVERIFY can return early, and destroying a thread
    // that was never joined calls std::terminate.
    writer.join();
    QVERIFY(rebooted);
    QVERIFY(sim.waitForCommand("r 0\r\n", 2000));
    // clearRecords empties the transcript and resets the reboot count to 0.
    sim.clearRecords();
    QVERIFY(sim.transcript().isEmpty());
    QCOMPARE(sim.rebootCount(), 0);
}

QTEST_GUILESS_MAIN(TestModuleSim)
#include "tst_modulesim.moc"
