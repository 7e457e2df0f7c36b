// The boot monitor's state machine, driven directly with times of its own:
// the XMODEM receiver against independent vectors, its faults, and the
// command faults whose effect is the text and timing of the answers.

#include "bootmonitor.h"
#include "xmodemcheck.h"
#include "xmodemvectors.h"

#include <QtTest>

using namespace Vectors;
using Time = BootMonitor::Time;

Q_DECLARE_METATYPE(ModuleConfig)

namespace {

// Start-character interval in milliseconds that receiverConfig installs. The timing checks step
// the clock in multiples of it, so 20 here means a resend is expected at at(20), at(40), and so
// on.
const int Interval = 20;

// Every time in these tests is an offset from a default-constructed Time, so all monitors share
// one zero. For example, at(20) is 20 ms after that zero and at(Interval - 1) is 19 ms after it.
Time at(int ms)
{
    return Time() + std::chrono::milliseconds(ms);
}

// Concatenates the chunks and drops their notBefore times. It is used where only the content of
// the answers matters; tests that check timing walk the chunk list themselves.
QByteArray joined(const QList<BootMonitor::Chunk> &chunks)
{
    QByteArray bytes;
    for (const BootMonitor::Chunk &chunk : chunks)
        bytes += chunk.bytes;
    return bytes;
}

// Hands `bytes` to the monitor as arriving at `t`; returns its answers.
QByteArray feed(BootMonitor &monitor, const QByteArray &bytes, Time t)
{
    // Every byte gets the same arrival time t. The checks that follow rely on takeOutput returning
    // only what was produced since its last call; startCharacter sees an empty list at 19 ms after
    // "C" was taken at 0 ms.
    for (const char c : bytes)
        monitor.receive(c, t);
    return joined(monitor.takeOutput());
}

// With nak false the receiver starts with "C" and expects CRC packets; with nak true it starts
// with NAK and expects checksum packets. The 500 ms silence is what puts the timeout in
// silenceEndsReception at 600 ms, after a packet at 100 ms.
ModuleConfig receiverConfig(bool nak = false)
{
    ModuleConfig config;
    config.nakStart = nak;
    config.startIntervalMs = Interval;
    config.receiveSilenceMs = 500;
    return config;
}

// Counts the recorded events of one type, so a test can check a total without depending on the
// order of the events.
int countOf(const QList<XmodemEvent> &events, XmodemEvent::Type type)
{
    return int(std::count_if(events.cbegin(), events.cend(),
                             [type](const XmodemEvent &e) { return e.type == type; }));
}

// Builds an expected event for comparison with the monitor's record. Block -1 is the value these
// tests use for events not tied to one block; value carries a byte, a count or a length, depending
// on the type.
XmodemEvent xmEvent(XmodemEvent::Type type, int block = -1, int value = 0)
{
    XmodemEvent e;
    e.type = type;
    e.block = block;
    e.value = value;
    return e;
}

// Flips the lowest bit of one byte, so the packet differs from a good one in exactly one bit. In
// an XMODEM packet, offsets 0 to 2 are the header (SOH, block number, complement), so offset 3 is
// the first data byte and offset 50 is inside the data.
QByteArray corrupted(QByteArray packet, int offset)
{
    packet[offset] = char(packet.at(offset) ^ 0x01);
    return packet;
}

// Answer to "mac 0" under a default configuration: the lower-case prefix, the address ending in
// F0, then "OK". Several tests use it to show that the module is back at its prompt.
QByteArray apReply()
{
    return "mac:AA:BB:CC:DD:EE:F0\r\nOK\r\n";
}

} // namespace

class TestBootMonitor : public QObject
{
    Q_OBJECT

private slots:
    void checks_data();
    void checks();
    void startCharacter_data();
    void startCharacter();
    void packets_data();
    void packets();
    void blockNumbersWrapAround();
    void cutShortPacketIsNaked();
    void senderAbort_data();
    void senderAbort();
    void silenceEndsReception();
    void startFaults_data();
    void startFaults();
    void blockFaults_data();
    void blockFaults();
    void endFaults_data();
    void endFaults();
    void commandFaults_data();
    void commandFaults();
    void unplugFaults();
    void commandLines();
    void answerOfTheLastCommand_data();
    void answerOfTheLastCommand();
};

void TestBootMonitor::checks_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::addColumn<int>("sum");

    // "123456789" is the usual CRC check string; 0x31C3 is its CRC-16/XMODEM value. The checksum
    // is the low byte of the sum: 0x31 + … + 0x39 = 477 = 0x1DD, which gives 0xDD.
    QTest::newRow("check string") << QByteArray("123456789") << 0x31C3 << 0xDD;
    // Empty input must give 0 for both checks, because the XMODEM CRC starts from zero and so does
    // the sum.
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    QTest::newRow("ascending") << ascending() << int(AscendingCrc) << int(AscendingSum);
    QTest::newRow("high half") << highHalf() << int(HighHalfCrc) << int(HighHalfSum);
    QTest::newRow("fill") << fill() << int(FillCrc) << int(FillSum);
}

void TestBootMonitor::checks()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QFETCH(int, sum);
    // Both results are cast to int so that QCOMPARE compares the same types as the int columns.
    QCOMPARE(int(xmodemCrc16(data)), crc);
    QCOMPARE(int(xmodemChecksum(data)), sum);
}

void TestBootMonitor::startCharacter_data()
{
    QTest::addColumn<bool>("nak");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("packet");

    // The start character decides the packet format. "C" pairs with a CRC packet and NAK with a
    // checksum packet, so each row only succeeds if the receiver checks the format it asked for.
    QTest::newRow("CRC") << false << QByteArray("C") << crcPacket(1, ascending(), AscendingCrc);
    QTest::newRow("checksum") << true << QByteArray(1, NAK)
                              << sumPacket(1, ascending(), AscendingSum);
}

// The start character goes out at once and then at each interval, until a
// packet begins.
void TestBootMonitor::startCharacter()
{
    QFETCH(bool, nak);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, packet);

    BootMonitor monitor;
    monitor.setConfig(receiverConfig(nak));
    // "xr\r" starts a reception, and the first start character is part of the immediate answer
    // rather than waiting one interval.
    QCOMPARE(feed(monitor, "xr\r", at(0)), start);
    // The Started event's value is the start character's byte. The cast through quint8 keeps the
    // value positive for comparison.
    QCOMPARE(monitor.events().first(), xmEvent(XmodemEvent::Started, -1, quint8(start.at(0))));

    // One millisecond before the interval nothing is due; nextDeadline names the exact resend
    // time, so a driver can sleep until then.
    monitor.advance(at(Interval - 1));
    QVERIFY(monitor.takeOutput().isEmpty());
    QCOMPARE(monitor.nextDeadline().value(), at(Interval));
    monitor.advance(at(Interval));
    QCOMPARE(joined(monitor.takeOutput()), start);

    // A packet arriving at 25 ms is ACKed and ends the start phase. Advancing to 100 ms, which
    // would be four more resends, must then produce nothing.
    QCOMPARE(feed(monitor, packet, at(Interval + 5)), QByteArray(1, ACK));
    monitor.advance(at(5 * Interval));
    QVERIFY(monitor.takeOutput().isEmpty());
}

void TestBootMonitor::packets_data()
{
    QTest::addColumn<bool>("nak");
    QTest::addColumn<QByteArrayList>("packets");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<QByteArray>("image");

    const QByteArray first = crcPacket(1, ascending(), AscendingCrc);
    const QByteArray second = crcPacket(2, highHalf(), HighHalfCrc);
    QByteArray badComplement = first;
    // Byte 2 is the complement of the block number. For block 1 it should be 0xFE, so 0 fails that
    // check even though the data and CRC are intact.
    badComplement[2] = 0;

    QTest::newRow("CRC block") << false << QByteArrayList{first} << QByteArray(1, ACK) << ascending();
    QTest::newRow("checksum block") << true << QByteArrayList{sumPacket(1, ascending(), AscendingSum)}
                                    << QByteArray(1, ACK) << ascending();
    QTest::newRow("fill block") << false << QByteArrayList{crcPacket(1, fill(), FillCrc)}
                                << QByteArray(1, ACK) << fill();
    QTest::newRow("data corrupted") << false << QByteArrayList{corrupted(first, 50)}
                                    << QByteArray(1, NAK) << QByteArray();
    // XOR with 0x8000 flips the CRC's top bit, so only the check value is wrong.
    QTest::newRow("CRC wrong") << false << QByteArrayList{crcPacket(1, ascending(), AscendingCrc ^ 0x8000)}
                               << QByteArray(1, NAK) << QByteArray();
    QTest::newRow("checksum wrong") << true << QByteArrayList{sumPacket(1, ascending(), AscendingSum + 1)}
                                    << QByteArray(1, NAK) << QByteArray();
    QTest::newRow("complement wrong") << false << QByteArrayList{badComplement}
                                      << QByteArray(1, NAK) << QByteArray();
    // Block 2 arriving before block 1 is refused with NAK and nothing is stored.
    QTest::newRow("out of order") << false << QByteArrayList{crcPacket(2, ascending(), AscendingCrc)}
                                  << QByteArray(1, NAK) << QByteArray();
    // The first copy has a flipped data bit and gets NAK; the intact resend gets ACK, and its data
    // is stored once.
    QTest::newRow("corrupted, then sent again") << false << QByteArrayList{corrupted(first, 3), first}
                                                << QByteArray(1, NAK) + ACK << ascending();
    // A resent block that was already taken is ACKed again, which gives three ACKs, but only two
    // blocks end up in the image.
    QTest::newRow("repeated block stored once") << false << QByteArrayList{first, first, second}
                                                << QByteArray(3, ACK) << ascending() + highHalf();
}

void TestBootMonitor::packets()
{
    QFETCH(bool, nak);
    QFETCH(QByteArrayList, packets);
    QFETCH(QByteArray, answers);
    QFETCH(QByteArray, image);

    BootMonitor monitor;
    monitor.setConfig(receiverConfig(nak));
    feed(monitor, "xr\r", at(0));
    QByteArray got;
    for (const QByteArray &packet : packets)
        got += feed(monitor, packet, at(1));
    QCOMPARE(got, answers);

    // EOT is answered "OK\r\n" and an image exists even in the rows where no block was taken;
    // those rows expect an empty image.
    QCOMPARE(feed(monitor, QByteArray(1, EOT), at(2)), QByteArray("OK\r\n"));
    QVERIFY(monitor.hasImage());
    QCOMPARE(monitor.image(), image);
    const QList<XmodemEvent> events = monitor.events();
    // The Completed event's value is the number of image bytes, for example 256 for the two-block
    // row.
    QCOMPARE(events.last(), xmEvent(XmodemEvent::Completed, -1, image.size()));
    // BlockAcked counts stored blocks, not ACKs on the wire. The repeated-block row sends three
    // ACKs but expects 256 / 128 = 2 BlockAcked events.
    QCOMPARE(countOf(events, XmodemEvent::BlockAcked), image.size() / 128);
    // Only the "repeated block stored once" row has more than two packets, so it alone expects one
    // BlockRepeated event.
    QCOMPARE(countOf(events, XmodemEvent::BlockRepeated), packets.size() > 2 ? 1 : 0);
}

// Block numbers run on from 255 to 0.
void TestBootMonitor::blockNumbersWrapAround()
{
    BootMonitor monitor;
    monitor.setConfig(receiverConfig());
    feed(monitor, "xr\r", at(0));
    QByteArray expected;
    // 257 packets carry the block number past the top: i=254 sends 255, i=255 sends 0 and i=256
    // sends 1. That last packet must be taken as new data rather than as a repeat of the first
    // block.
    for (int i = 0; i < 257; ++i) {
        const QByteArray data(128, char(i));
        expected += data;
        const QByteArray answer = feed(monitor, crcPacket((i + 1) & 0xff, data, xmodemCrc16(data)), at(1));
        // The failure message names the index i whose packet was not ACKed.
        QVERIFY2(answer == QByteArray(1, ACK), qPrintable(QString::number(i)));
    }
    QCOMPARE(feed(monitor, QByteArray(1, EOT), at(2)), QByteArray("OK\r\n"));
    QCOMPARE(monitor.image(), expected);
}

void TestBootMonitor::cutShortPacketIsNaked()
{
    ModuleConfig config = receiverConfig();
    // The silence limit is raised to 5000 ms so that the overall timeout cannot act within the
    // first 1001 ms and hide the NAK checked below.
    config.receiveSilenceMs = 5000;
    BootMonitor monitor;
    monitor.setConfig(config);
    feed(monitor, "xr\r", at(0));
    const QByteArray packet = crcPacket(1, ascending(), AscendingCrc);
    QCOMPARE(feed(monitor, packet.left(40), at(1)), QByteArray());
    // The 40-byte fragment arrived at 1 ms. Nothing goes out at 1000 ms, but at 1001 ms, 1000 ms
    // after the fragment, the monitor gives up on it with a NAK.
    monitor.advance(at(1000));
    QVERIFY(monitor.takeOutput().isEmpty());
    monitor.advance(at(1001));
    QCOMPARE(joined(monitor.takeOutput()), QByteArray(1, NAK));
    // The full packet that follows is ACKed, so the fragment's bytes were discarded rather than
    // kept as the start of a packet.
    QCOMPARE(feed(monitor, packet, at(1002)), QByteArray(1, ACK));
}

void TestBootMonitor::senderAbort_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("cans");

    // Rows: three CANs cancel at once; two CANs also cancel once time passes or a command line
    // follows; one CAN followed by another byte is ignored, and the reception goes on. The cans
    // column is the count expected in the SenderCancelled event.
    QTest::newRow("three CAN") << QByteArray(3, CAN) << 3;
    QTest::newRow("two CAN, then quiet") << QByteArray(2, CAN) << 2;
    QTest::newRow("two CAN, then a command") << QByteArray(2, CAN) + "mac 0\r" << 2;
    QTest::newRow("single CAN is noise") << QByteArray(1, CAN) + 'x' << 0;
}

// The sender's CAN bytes between packets end the reception; the module is
// then back at its prompt.
void TestBootMonitor::senderAbort()
{
    QFETCH(QByteArray, tail);
    QFETCH(int, cans);

    BootMonitor monitor;
    monitor.setConfig(receiverConfig());
    feed(monitor, "xr\r", at(0));
    feed(monitor, crcPacket(1, ascending(), AscendingCrc), at(1));
    QByteArray answers = feed(monitor, tail, at(2));
    // Advancing to 200 ms lets the monitor settle a CAN pair that nothing follows.
    monitor.advance(at(200));
    answers += joined(monitor.takeOutput());

    // With a lone CAN the reception is still running, so EOT completes it normally and no cancel
    // is recorded.
    if (cans == 0) {
        QCOMPARE(feed(monitor, QByteArray(1, EOT), at(201)), QByteArray("OK\r\n"));
        QCOMPARE(countOf(monitor.events(), XmodemEvent::SenderCancelled), 0);
        return;
    }
    QVERIFY(!monitor.events().isEmpty());
    // The SenderCancelled event's value is the number of CAN bytes seen.
    QVERIFY(monitor.events().contains(xmEvent(XmodemEvent::SenderCancelled, -1, cans)));
    QVERIFY(!monitor.hasImage());
    // If a command followed the CANs in the same tail, its answer is already in answers; otherwise
    // one is sent now to show that the prompt is back.
    if (tail.contains("mac 0"))
        QCOMPARE(answers, apReply());
    else
        QCOMPARE(feed(monitor, "mac 0\r", at(201)), apReply());
}

void TestBootMonitor::silenceEndsReception()
{
    BootMonitor monitor;
    monitor.setConfig(receiverConfig());
    feed(monitor, "xr\r", at(0));
    feed(monitor, crcPacket(1, ascending(), AscendingCrc), at(100));
    // The packet came at 100 ms and the silence limit is 500 ms, so the reception must still be
    // running at 599 ms and time out at exactly 600 ms.
    monitor.advance(at(599));
    QCOMPARE(countOf(monitor.events(), XmodemEvent::TimedOut), 0);
    monitor.advance(at(600));
    QCOMPARE(monitor.events().last(), xmEvent(XmodemEvent::TimedOut));
    // After the timeout no deadline remains, so no further start characters or NAKs are pending.
    QVERIFY(!monitor.nextDeadline());
    QCOMPARE(feed(monitor, "mac 0\r", at(601)), apReply());
}

void TestBootMonitor::startFaults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<QByteArray>("afterInterval");

    // Each row gives the chunks that go out in answer to "xr\r", each chunk's offset from 0 ms,
    // and what goes out at the first interval. CancelAtStart sends two CANs 20 ms apart and
    // nothing more; noise replaces the first "C" but the interval's "C" still follows; NoStart is
    // silent throughout.
    QTest::newRow("normal") << int(ModuleConfig::NormalStart) << QByteArrayList{"C"}
                            << QList<int>{0} << QByteArray("C");
    QTest::newRow("cancel") << int(ModuleConfig::CancelAtStart)
                            << QByteArrayList{QByteArray(1, CAN), QByteArray(1, CAN)}
                            << QList<int>{0, 20} << QByteArray();
    QTest::newRow("noise") << int(ModuleConfig::NoiseBeforeStart) << QByteArrayList{"\x80\xff"}
                           << QList<int>{0} << QByteArray("C");
    QTest::newRow("none") << int(ModuleConfig::NoStart) << QByteArrayList{}
                          << QList<int>{} << QByteArray();
}

void TestBootMonitor::startFaults()
{
    QFETCH(int, fault);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QList<int>, offsets);
    QFETCH(QByteArray, afterInterval);

    ModuleConfig config = receiverConfig();
    config.startFault = ModuleConfig::StartFault(fault);
    BootMonitor monitor;
    monitor.setConfig(config);
    // Bytes are passed to receive directly instead of through feed, so the chunk list with its
    // notBefore times stays intact for the checks below.
    for (const char c : QByteArray("xr\r"))
        monitor.receive(c, at(0));
    const QList<BootMonitor::Chunk> sent = monitor.takeOutput();
    QCOMPARE(sent.size(), chunks.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent.at(i).bytes, chunks.at(i));
        QCOMPARE(sent.at(i).notBefore, at(offsets.at(i)));
    }
    monitor.advance(at(Interval));
    QCOMPARE(joined(monitor.takeOutput()), afterInterval);

    if (fault == ModuleConfig::CancelAtStart) {
        QCOMPARE(monitor.events().last(), xmEvent(XmodemEvent::ReceiverCancelled));
        // Once the module has cancelled it is back at its prompt: the ACK there is logged as a
        // stray byte, and the command after it is answered as usual.
        QCOMPARE(feed(monitor, QByteArray(1, ACK) + "mac 0\r", at(30)), apReply());
        QCOMPARE(monitor.events().last(), xmEvent(XmodemEvent::StrayByte, -1, ACK));
    }
}

void TestBootMonitor::blockFaults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("times");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QList<int>>("offsets");

    const QByteArray can(1, CAN);
    // Rows give the fault kind, how many times packet 2 meets it, and the chunks with their
    // offsets for each attempt. NAK and Byte answer every attempt with one chunk; Cancel sends two
    // CANs 20 ms apart; CanPairTogether puts both CANs in one write; CanThenByte sends a CAN and
    // then another byte 20 ms later.
    QTest::newRow("NAK twice") << int(BlockFault::Nak) << 2 << QByteArrayList{QByteArray(1, NAK)}
                               << QList<int>{0};
    QTest::newRow("real cancel") << int(BlockFault::Cancel) << 1 << QByteArrayList{can, can}
                                 << QList<int>{0, 20};
    QTest::newRow("CAN pair in one write") << int(BlockFault::CanPairTogether) << 1
                                           << QByteArrayList{can + can} << QList<int>{0};
    QTest::newRow("CAN, then another byte") << int(BlockFault::CanThenByte) << 1
                                            << QByteArrayList{can, "\x80"} << QList<int>{0, 20};
    QTest::newRow("another byte") << int(BlockFault::Byte) << 3 << QByteArrayList{"\x80"}
                                  << QList<int>{0};
}

// The second packet is answered by the fault as often as set; the packet
// sent again afterwards is taken, unless the module cancelled.
void TestBootMonitor::blockFaults()
{
    QFETCH(int, kind);
    QFETCH(int, times);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QList<int>, offsets);

    ModuleConfig config = receiverConfig();
    config.blockFault.packet = 2;
    config.blockFault.times = times;
    config.blockFault.kind = BlockFault::Kind(kind);
    BootMonitor monitor;
    monitor.setConfig(config);
    feed(monitor, "xr\r", at(0));
    QCOMPARE(feed(monitor, crcPacket(1, ascending(), AscendingCrc), at(1)), QByteArray(1, ACK));

    const QByteArray second = crcPacket(2, highHalf(), HighHalfCrc);
    for (int n = 0; n < times; ++n) {
        // Attempts arrive at 100, 200 and 300 ms, and the chunk offsets are measured from each
        // attempt's own time.
        const int t = 100 * (n + 1);
        for (const char c : second)
            monitor.receive(c, at(t));
        const QList<BootMonitor::Chunk> sent = monitor.takeOutput();
        QCOMPARE(sent.size(), chunks.size());
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(sent.at(i).bytes, chunks.at(i));
            QCOMPARE(sent.at(i).notBefore, at(t + offsets.at(i)));
        }
    }

    if (kind == BlockFault::Cancel) {
        // A real cancel ends the reception at block 2; the prompt answers again and no image is
        // kept.
        QCOMPARE(monitor.events().last(), xmEvent(XmodemEvent::ReceiverCancelled, 2));
        QCOMPARE(feed(monitor, "mac 0\r", at(1000)), apReply());
        QVERIFY(!monitor.hasImage());
        return;
    }
    // Every other fault leaves the reception running, so the packet sent again at 1000 ms is ACKed
    // and the image holds both blocks.
    QCOMPARE(feed(monitor, second, at(1000)), QByteArray(1, ACK));
    QCOMPARE(feed(monitor, QByteArray(1, EOT), at(1001)), QByteArray("OK\r\n"));
    QCOMPARE(monitor.image(), ascending() + highHalf());
}

void TestBootMonitor::endFaults_data()
{
    QTest::addColumn<ModuleConfig>("config");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QList<int>>("offsets");

    ModuleConfig config = receiverConfig();
    QTest::newRow("normal") << config << QByteArrayList{"OK\r\n"} << QList<int>{0};
    config = receiverConfig();
    // replies is keyed by the command word without its CR; an empty entry means "xr" ends with no
    // answer at all after EOT.
    config.replies.insert("xr", QByteArray());
    QTest::newRow("no OK") << config << QByteArrayList{} << QList<int>{};
    config = receiverConfig();
    config.replies.insert("xr", "ok\r\n");
    QTest::newRow("lower case") << config << QByteArrayList{"ok\r\n"} << QList<int>{0};
    config = receiverConfig();
    config.splitOk << "xr";
    // splitOk sends "O" at once and the rest 20 ms later; nulBeforeOk puts a NUL byte in front of
    // "OK" within the same write.
    QTest::newRow("split") << config << QByteArrayList{"O", "K\r\n"} << QList<int>{0, 20};
    config = receiverConfig();
    config.nulBeforeOk << "xr";
    QTest::newRow("NUL before") << config << QByteArrayList{QByteArray("\0OK\r\n", 5)} << QList<int>{0};
}

void TestBootMonitor::endFaults()
{
    QFETCH(ModuleConfig, config);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QList<int>, offsets);

    BootMonitor monitor;
    monitor.setConfig(config);
    feed(monitor, "xr\r", at(0));
    feed(monitor, crcPacket(1, ascending(), AscendingCrc), at(1));
    // EOT is given directly at 10 ms so the chunk timing survives; offsets are measured from 10
    // ms.
    monitor.receive(EOT, at(10));
    const QList<BootMonitor::Chunk> sent = monitor.takeOutput();
    QCOMPARE(sent.size(), chunks.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent.at(i).bytes, chunks.at(i));
        QCOMPARE(sent.at(i).notBefore, at(10 + offsets.at(i)));
    }
    // The image is kept whatever the end answer looks like.
    QCOMPARE(monitor.image(), ascending());
}

void TestBootMonitor::commandFaults_data()
{
    QTest::addColumn<ModuleConfig>("config");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QList<int>>("offsets");

    const QByteArray staReply = "MAC:AA:BB:CC:DD:EE:F1\r\nOK\r\n";
    const QByteArrayList macs{"mac 0\r", "mac 1\r"};
    const QByteArrayList erase{"fe 20000 80000\r"};

    // Each row starts from a default ModuleConfig, not receiverConfig, because no reception takes
    // place here.
    ModuleConfig config;
    QTest::newRow("none") << config << macs << QByteArrayList{apReply(), staReply} << QList<int>{0, 10};
    config = ModuleConfig();
    config.silent = true;
    QTest::newRow("silent") << config << macs << QByteArrayList{} << QList<int>{};
    config = ModuleConfig();
    // silentCommands matches on the command text without CR, here the whole "mac 1" and in the
    // next row the command word "fe".
    config.silentCommands << "mac 1";
    QTest::newRow("no answer to mac 1") << config << macs << QByteArrayList{apReply()} << QList<int>{0};
    config = ModuleConfig();
    config.silentCommands << "fe";
    QTest::newRow("no answer to fe") << config << erase << QByteArrayList{} << QList<int>{};
    config = ModuleConfig();
    // This row expects macReply with false to give the STA line without the "OK" line.
    config.replies.insert("mac 1", ModuleConfig::macReply("MAC:", config.staMac, false));
    QTest::newRow("mac without OK") << config << macs
                                    << QByteArrayList{apReply(), "MAC:AA:BB:CC:DD:EE:F1\r\n"}
                                    << QList<int>{0, 10};
    config = ModuleConfig();
    // The AP answer is held back until "mac 1" comes at 10 ms, and then both answers go out at 10
    // ms.
    config.lateApReply = true;
    QTest::newRow("late AP answer") << config << macs << QByteArrayList{apReply(), staReply}
                                    << QList<int>{10, 10};
    config = ModuleConfig();
    config.replies.insert("fe", "ERR\r\n");
    QTest::newRow("erase ERR") << config << erase << QByteArrayList{"ERR\r\n"} << QList<int>{0};
    config = ModuleConfig();
    config.replies.insert("fe", "ERR OK\r\n");
    QTest::newRow("erase ERR and OK") << config << erase << QByteArrayList{"ERR OK\r\n"} << QList<int>{0};
    config = ModuleConfig();
    // The erase answer is scheduled 300 ms after the command instead of at once.
    config.eraseDelayMs = 300;
    QTest::newRow("slow erase") << config << erase << QByteArrayList{"OK\r\n"} << QList<int>{300};
    config = ModuleConfig();
    config.splitOk << "fe";
    QTest::newRow("erase OK split") << config << erase << QByteArrayList{"O", "K\r\n"} << QList<int>{0, 20};
    config = ModuleConfig();
    config.nulBeforeOk << "fe";
    QTest::newRow("NUL before erase OK") << config << erase
                                         << QByteArrayList{QByteArray("\0OK\r\n", 5)} << QList<int>{0};
}

// Commands are sent 10 ms apart; the answers are compared write by write.
void TestBootMonitor::commandFaults()
{
    QFETCH(ModuleConfig, config);
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QList<int>, offsets);

    BootMonitor monitor;
    monitor.setConfig(config);
    QList<BootMonitor::Chunk> sent;
    for (int i = 0; i < commands.size(); ++i) {
        for (const char c : commands.at(i))
            monitor.receive(c, at(10 * i));
        sent += monitor.takeOutput();
    }
    QCOMPARE(sent.size(), chunks.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent.at(i).bytes, chunks.at(i));
        QCOMPARE(sent.at(i).notBefore, at(offsets.at(i)));
    }
    // The transcript records each command with its CR exactly as received, including those that
    // got no answer.
    QCOMPARE(monitor.transcript(), commands);
}

void TestBootMonitor::unplugFaults()
{
    ModuleConfig config = receiverConfig();
    // Packet 2 is the one that triggers the unplug, so packet 1 is still ACKed.
    config.unplugAtPacket = 2;
    BootMonitor monitor;
    monitor.setConfig(config);
    feed(monitor, "xr\r", at(0));
    QCOMPARE(feed(monitor, crcPacket(1, ascending(), AscendingCrc), at(1)), QByteArray(1, ACK));
    QVERIFY(!monitor.wantsUnplug());
    // The triggering packet gets no answer; instead the monitor asks to be unplugged.
    QCOMPARE(feed(monitor, crcPacket(2, highHalf(), HighHalfCrc), at(2)), QByteArray());
    QVERIFY(monitor.wantsUnplug());
    // markUnplugged clears the request and records an Unplugged event. After that even a command
    // gets no answer.
    monitor.markUnplugged();
    QVERIFY(!monitor.wantsUnplug());
    QCOMPARE(monitor.events().last(), xmEvent(XmodemEvent::Unplugged));
    QCOMPARE(feed(monitor, "mac 0\r", at(3)), QByteArray());

    BootMonitor second;
    config = ModuleConfig();
    // Here the trigger is a command word. Commands before it are answered normally, and "fe"
    // itself gets no answer.
    config.unplugOnCommand = "fe";
    second.setConfig(config);
    QCOMPARE(feed(second, "mac 0\r", at(0)), apReply());
    QVERIFY(!second.wantsUnplug());
    QCOMPARE(feed(second, "fe 20000 80000\r", at(1)), QByteArray());
    QVERIFY(second.wantsUnplug());
}

// Lines are assembled from pieces; a "\n" right after the "\r" belongs to
// the command; control bytes at the prompt are not part of any command.
void TestBootMonitor::commandLines()
{
    BootMonitor monitor;
    QCOMPARE(feed(monitor, "fe 2", at(0)), QByteArray());
    QCOMPARE(feed(monitor, "0000 8", at(1)), QByteArray());
    // The three pieces come together into one line, "fe 20000 80000\r", answered only once the CR
    // arrives.
    QCOMPARE(feed(monitor, "0000\r", at(2)), QByteArray("OK\r\n"));
    QCOMPARE(feed(monitor, "r 0\r", at(3)), QByteArray());
    // The "\n" right after "r 0\r" joins that command, giving the transcript entry "r 0\r\n" and
    // one reboot.
    QCOMPARE(feed(monitor, "\n", at(4)), QByteArray());
    // ACK at the prompt is a stray byte; the bare CR then brings the four-byte prompt "\r\n> ".
    QCOMPARE(feed(monitor, QByteArray(1, ACK) + "\r", at(5)), QByteArray("\r\n> "));
    // The first "\n" joins the bare CR, giving the transcript entry "\r\n"; the second "\n"
    // follows nothing and is logged as a stray byte.
    QCOMPARE(feed(monitor, "\n\n", at(6)), QByteArray());
    QCOMPARE(monitor.transcript(), (QByteArrayList{"fe 20000 80000\r", "r 0\r\n", "\r\n"}));
    QCOMPARE(monitor.rebootCount(), 1);
    QCOMPARE(monitor.events(), (QList<XmodemEvent>{xmEvent(XmodemEvent::StrayByte, -1, ACK),
                                                    xmEvent(XmodemEvent::StrayByte, -1, '\n')}));
}

// What tests wait for before a reply is read: the last command and the
// bytes that went out at once in answer to it. Answers due later (a split
// "OK", a slow erase) do not count; a held "mac 0" answer counts with the
// command that releases it.
void TestBootMonitor::answerOfTheLastCommand_data()
{
    QTest::addColumn<ModuleConfig>("config");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QList<int>>("answerBytes"); // after each command

    const ModuleConfig standard;
    // Both MAC answers are 27 bytes long, so one length serves for "mac 0" and "mac 1".
    const int mac = apReply().size();
    QTest::newRow("MAC replies") << standard << QByteArrayList { "mac 0\r", "mac 1\r" }
                                 << QList<int> { mac, mac };
    QTest::newRow("bare CR: the prompt") << standard << QByteArrayList { "\r" } << QList<int> { 4 };
    ModuleConfig config = standard;
    config.silent = true;
    QTest::newRow("silent module") << config << QByteArrayList { "mac 0\r", "mac 1\r" } << QList<int> { 0, 0 };
    config = standard;
    config.lateApReply = true;
    // The held AP answer counts with "mac 1", so the second command's count is both answers: 2 ×
    // 27 = 54.
    QTest::newRow("late AP answer") << config << QByteArrayList { "mac 0\r", "mac 1\r" }
                                    << QList<int> { 0, 2 * mac };
    config = standard;
    config.splitOk << "mac 0";
    // Only the part up to and including "O" goes out at once; the later "K\r\n" is 3 bytes, giving
    // 27 − 3 = 24.
    QTest::newRow("split OK") << config << QByteArrayList { "mac 0\r" } << QList<int> { mac - 3 };
    config = standard;
    config.eraseDelayMs = 50;
    QTest::newRow("slow erase") << config << QByteArrayList { "fe 0 1000\r" } << QList<int> { 0 };
}

void TestBootMonitor::answerOfTheLastCommand()
{
    QFETCH(ModuleConfig, config);
    QFETCH(QByteArrayList, commands);
    QFETCH(QList<int>, answerBytes);

    BootMonitor monitor;
    monitor.setConfig(config);
    for (int i = 0; i < commands.size(); ++i) {
        feed(monitor, commands.at(i), at(10 * i));
        // commandCount is compared as quint64 and goes up by one per command line.
        QCOMPARE(monitor.commandCount(), quint64(i + 1));
        QCOMPARE(monitor.lastCommand(), commands.at(i));
        QCOMPARE(monitor.lastAnswerBytes(), answerBytes.at(i));
    }
    // clearRecords must leave the command count alone: it is still the number of commands sent.
    monitor.clearRecords();
    QCOMPARE(monitor.commandCount(), quint64(commands.size()));
}

QTEST_GUILESS_MAIN(TestBootMonitor)
#include "tst_bootmonitor.moc"
