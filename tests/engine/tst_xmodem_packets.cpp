// The XMODEM sender's packets, byte for byte, as a receiver on the far end of
// a pseudo-terminal sees them; the checks are worked out bit by bit, apart
// from the sender's table-driven code.

#include "debug_capture.h"
#include "engine_wait.h"
#include "mpthread.h"
#include "qextserialenumerator.h"
#include "qextserialport.h"
#include "test_image.h"
#include "test_paths.h"
#include "xmodemcheck.h"

#include <QElapsedTimer>
#include <QtTest>

#include <functional>

#include <poll.h>
#include <unistd.h>

namespace {

const char SOH = 0x01;
const char EOT = 0x04;
const char ACK = 0x06;
const char NAK = 0x15;
const char CAN = 0x18;

// The receiving end of a transfer, played on the pseudo-terminal's master in
// step with the sender: whenever the sender waits, the receiver takes what
// the sender has written, answers it, and lets the wait return once the
// answer has reached the sender's port. Engine time is virtual.
class LockstepReceiver : public EngineWait
{
public:
    LockstepReceiver(int master, QextSerialPort *port, char start)
        : master(master), port(port), start(start), packet_size(start == 'C' ? 133 : 132)
    {
    }

    void pause(Wait wait) override
    {
        elapsed += Timing::wait_ms(wait);
        step();
    }
    void wait_for_input(Wait wait, QextSerialPort *) override
    {
        elapsed += Timing::wait_ms(wait);
        step();
    }
    void interrupt() override {}
    qint64 now_ms() override { return elapsed; }

    QList<QByteArray> packets;   // every packet received, in order
    int eots = 0;
    QByteArray stray;            // anything else the sender wrote
    QList<QByteArray> answers;   // answers to the next packets; ACK once none is left
    // While it holds, the sender is expected to write nothing and its waits
    // return at once, each counted in quiet_polls.
    std::function<bool()> quiet;
    int quiet_polls = 0;
    bool failed = false;         // the sender wrote nothing where it had to

private:
    void step()
    {
        if (failed) // the transfer has gone wrong: let the sender run out of time at once
            return;
        if (!started) {
            started = true;
            reply(QByteArray(1, start));
            return;
        }
        if (quiet && quiet()) {
            ++quiet_polls;
            return;
        }
        if (!fill(1)) {
            failed = true;
            return;
        }
        if (pending.at(0) == SOH) {
            if (!fill(packet_size)) {
                failed = true;
                return;
            }
            packets.append(pending.left(packet_size));
            pending.remove(0, packet_size);
            reply(answers.isEmpty() ? QByteArray(1, ACK) : answers.takeFirst());
        } else if (pending.at(0) == EOT) {
            pending.remove(0, 1);
            ++eots;
            reply("OK\r\n");
        } else {
            stray += pending;
            pending.clear();
        }
    }

    // Reads from the master until `count` bytes are pending, for at most 2 s.
    bool fill(int count)
    {
        QElapsedTimer timer;
        timer.start();
        while (pending.size() < count && timer.elapsed() < 2000) {
            pollfd entry = { master, POLLIN, 0 };
            if (::poll(&entry, 1, 10) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                pending.append(buffer, int(n));
        }
        return pending.size() >= count;
    }

    void reply(const QByteArray &bytes)
    {
        if (::write(master, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
            failed = true;
            return;
        }
        QElapsedTimer timer;
        timer.start();
        while (port->bytesAvailable() < bytes.size() && timer.elapsed() < 2000)
            port->waitForReadyRead(1);
    }

    int master;
    QextSerialPort *port;
    char start;
    int packet_size;
    bool started = false;
    QByteArray pending;
    qint64 elapsed = 0;
};

// The packets that carry `data`, built from first principles.
QList<QByteArray> expectedPackets(const QByteArray &data, bool crc)
{
    QList<QByteArray> packets;
    int offset = 0;
    for (int block = 1;; ++block) {
        QByteArray field = data.mid(offset, 128);
        field.append(QByteArray(128 - field.size(), '\x1a'));
        QByteArray packet;
        packet.append(SOH);
        packet.append(char(block & 0xff));
        packet.append(char(255 - (block & 0xff)));
        packet.append(field);
        if (crc) {
            const quint16 check = xmodemCrc16(field);
            packet.append(char(check >> 8));
            packet.append(char(check & 0xff));
        } else {
            packet.append(char(xmodemChecksum(field)));
        }
        packets.append(packet);
        offset += 128;
        if (offset > data.size())
            break;
    }
    return packets;
}

} // namespace

class XmodemPacketsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void canPairInOnePieceIsNoCancel();
    void unansweredPacketIsSentAgain();
    void staleInputIsDropped();

private:
    LockstepReceiver *openWithReceiver(char start);

    TemporaryConfigHome *home = nullptr;
    PtyPair *pty = nullptr;
    MPThread *engine = nullptr;
};

void XmodemPacketsTest::init()
{
    home = new TemporaryConfigHome;
    pty = new PtyPair;
    QVERIFY(pty->isValid());
    QVERIFY(pty->link_as("COM7"));
    QextSerialEnumerator::getPorts();
    engine = new MPThread(nullptr);
}

void XmodemPacketsTest::cleanup()
{
    delete engine;
    delete pty;
    delete home;
    engine = nullptr;
}

LockstepReceiver *XmodemPacketsTest::openWithReceiver(char start)
{
    if (!engine->open_serial_port("COM7", QString()))
        return nullptr;
    auto *receiver = new LockstepReceiver(pty->master(), engine->port(), start);
    engine->set_wait(std::unique_ptr<EngineWait>(receiver));
    return receiver;
}

void XmodemPacketsTest::layout_data()
{
    QTest::addColumn<bool>("crc");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("fill"); // 0x1A bytes in the last block

    for (const bool crc : { true, false }) {
        const char *mode = crc ? "CRC" : "checksum";
        QTest::addRow("%s, 0 bytes: one block of fill", mode) << crc << 0 << 1 << 128;
        QTest::addRow("%s, 100 bytes", mode) << crc << 100 << 1 << 28;
        QTest::addRow("%s, 128 bytes: a block of fill follows", mode) << crc << 128 << 2 << 128;
        QTest::addRow("%s, 129 bytes", mode) << crc << 129 << 2 << 127;
        QTest::addRow("%s, 32768 bytes: numbers wrap after 255", mode) << crc << 32768 << 257 << 128;
    }
}

void XmodemPacketsTest::layout()
{
    QFETCH(bool, crc);
    QFETCH(int, len);
    QFETCH(int, blocks);
    QFETCH(int, fill);

    LockstepReceiver *receiver = openWithReceiver(crc ? 'C' : NAK);
    QVERIFY(receiver);
    const QByteArray data = test_image(len);
    QCOMPARE(engine->xmodem_transmit(data.constData(), data.size()), 128 * blocks);
    QVERIFY(!receiver->failed);

    const QList<QByteArray> packets = receiver->packets;
    QCOMPARE(packets.size(), blocks);
    QCOMPARE(packets, expectedPackets(data, crc));
    QCOMPARE(packets.last().mid(3 + 128 - fill, fill), QByteArray(fill, '\x1a'));
    QCOMPARE(receiver->eots, 1);
    QCOMPARE(receiver->stray, QByteArray());

    // A block of fill alone has a known check: CRC 0xF8B0, sum 0x00.
    if (fill == 128) {
        const QByteArray tail = packets.last().mid(3 + 128);
        QCOMPARE(tail, crc ? QByteArray("\xf8\xb0") : QByteArray(1, '\0'));
    }
    if (blocks >= 257) {
        QCOMPARE(packets.at(254).mid(1, 2), QByteArray("\xff\x00", 2));
        QCOMPARE(packets.at(255).mid(1, 2), QByteArray("\x00\xff", 2));
        QCOMPARE(packets.at(256).mid(1, 2), QByteArray("\x01\xfe", 2));
    }
}

// CAN CAN taken by one read is a single CAN: the sender waits its full time
// for a second one, then sends the same packet again.
void XmodemPacketsTest::canPairInOnePieceIsNoCancel()
{
    LockstepReceiver *receiver = openWithReceiver('C');
    QVERIFY(receiver);
    DebugCapture debug;
    receiver->answers << QByteArray(2, CAN);
    receiver->quiet = [&] {
        return receiver->packets.size() == 1 && !debug.lines().contains("Retry for 1");
    };

    const QByteArray data = test_image(100);
    QCOMPARE(engine->xmodem_transmit(data.constData(), data.size()), 128);
    QVERIFY(!receiver->failed);
    QCOMPARE(receiver->quiet_polls, 38528);
    QCOMPARE(receiver->packets.size(), 2);
    QCOMPARE(receiver->packets.at(1), receiver->packets.at(0));
    QCOMPARE(receiver->stray, QByteArray());
    QCOMPARE(debug.lines(), QStringList({ "sync try= 0", "xmodem recv init = \"C\"",
                                          "Retry for 1", "xmodem ok" }));
}

// No answer to a packet: the sender waits 10000 polls for one, then sends
// the packet again.
void XmodemPacketsTest::unansweredPacketIsSentAgain()
{
    LockstepReceiver *receiver = openWithReceiver('C');
    QVERIFY(receiver);
    DebugCapture debug;
    receiver->answers << QByteArray();
    receiver->quiet = [&] {
        return receiver->packets.size() == 1 && !debug.lines().contains("Retry for 1");
    };

    const QByteArray data = test_image(100);
    QCOMPARE(engine->xmodem_transmit(data.constData(), data.size()), 128);
    QVERIFY(!receiver->failed);
    // The first poll of the wait takes the packet; the others find nothing.
    QCOMPARE(receiver->quiet_polls + 1, 10000);
    QCOMPARE(receiver->packets.size(), 2);
    QCOMPARE(receiver->packets.at(1), receiver->packets.at(0));
    QCOMPARE(debug.lines(), QStringList({ "sync try= 0", "xmodem recv init = \"C\"",
                                          "Retry for 1", "xmodem ok" }));
}

// Input that waits on the line when the transfer begins is dropped: a NAK
// left there does not start the transfer in checksum mode.
void XmodemPacketsTest::staleInputIsDropped()
{
    LockstepReceiver *receiver = openWithReceiver('C');
    QVERIFY(receiver);
    QVERIFY(pty->write_master(QByteArray(1, NAK)));
    QTRY_COMPARE(engine->port()->bytesAvailable(), qint64(1));

    const QByteArray data = test_image(100);
    QCOMPARE(engine->xmodem_transmit(data.constData(), data.size()), 128);
    QVERIFY(!receiver->failed);
    QCOMPARE(receiver->packets, expectedPackets(data, true));
    QCOMPARE(receiver->stray, QByteArray());
}

QTEST_GUILESS_MAIN(XmodemPacketsTest)
#include "tst_xmodem_packets.moc"
