// The XMODEM sender against the module imitation, through the real serial
// code: whole transfers in both check modes, refused and cancelled blocks,
// faults at the start and after the end, a closed port and a stop.

#include "debug_capture.h"
#include "modulesim.h"
#include "mpthread.h"
#include "qextserialenumerator.h"
#include "qextserialport.h"
#include "test_clock.h"
#include "test_image.h"
#include "test_paths.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

Q_DECLARE_METATYPE(BlockFault)
Q_DECLARE_METATYPE(ModuleConfig)
Q_DECLARE_METATYPE(ModuleConfig::StartFault)

namespace {

const char ACK = 0x06;
const char NAK = 0x15;
const char CAN = 0x18;

// The engine's clock for these tests. The module is told to receive ("xr")
// at the sender's first wait for the start character, once the sender has
// cleared its input, so that no start character is lost to that clear.
// After EOT, time can be made to turn virtual once the sender has found
// input waiting after a given number of its polls for the reply, that is,
// once it has read that many pieces of the module's reply.
TestClock *transfer_clock(MPThread *engine, bool virtual_time, int virtual_after_pieces = -1)
{
    TestClock *clock = TestClock::put_in(engine, virtual_time);
    const auto pieces = std::make_shared<int>(0);
    clock->set_after_wait([=](Wait wait) {
        if (wait == Wait::xmodem_start && clock->input_polls(wait) == 1) {
            engine->serial_write("xr\r");
        } else if (wait == Wait::xmodem_end_reply && virtual_after_pieces >= 0) {
            if (engine->port()->bytesAvailable() > 0)
                ++*pieces;
            if (*pieces >= virtual_after_pieces)
                clock->set_virtual(true);
        }
    });
    return clock;
}

// Runs one transfer in the worker thread, as a run does.
class TransferThread : public MPThread
{
public:
    explicit TransferThread(const QByteArray &data) : MPThread(nullptr), data(data) {}
    std::atomic<int> result { 1 };

protected:
    void run() override { result = xmodem_transmit(data.constData(), data.size()); }

private:
    QByteArray data;
};

QByteArray filled(const QByteArray &data)
{
    return data + QByteArray(128 - data.size() % 128, '\x1a');
}

QStringList texts(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &arguments : spy)
        list << arguments.at(0).toString();
    return list;
}

QList<int> numbers(const QSignalSpy &spy)
{
    QList<int> list;
    for (const QList<QVariant> &arguments : spy)
        list << arguments.at(0).toInt();
    return list;
}

QStringList retries(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Retry for %1").arg(i);
    return lines;
}

QStringList matching(const QStringList &lines, const QString &start)
{
    QStringList found;
    for (const QString &line : lines) {
        if (line.startsWith(start))
            found << line;
    }
    return found;
}

int count(const QList<XmodemEvent> &events, XmodemEvent::Type type, int block = -2, int value = -1)
{
    return int(std::count_if(events.cbegin(), events.cend(), [&](const XmodemEvent &event) {
        return event.type == type && (block == -2 || event.block == block)
                && (value == -1 || event.value == value);
    }));
}

QStringList opening(int len)
{
    return { QStringLiteral("Send Image File length = %1").arg(len),
             QStringLiteral("wait for sync signal...") };
}

} // namespace

class XmodemTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cleanTransfer_data();
    void cleanTransfer();
    void blockAnswers_data();
    void blockAnswers();
    void startFaults_data();
    void startFaults();
    void noStartCharacter();
    void endReply_data();
    void endReply();
    void closedPort();
    void stopDuringTransfer();

private:
    bool startModule(const ModuleConfig &config);
    bool openPort(bool virtual_time = false, int virtual_after_pieces = -1);

    TemporaryConfigHome *home = nullptr;
    ModuleSim *sim = nullptr;
    MPThread *engine = nullptr;
    TestClock *clock = nullptr;
};

void XmodemTest::init()
{
    home = new TemporaryConfigHome;
}

void XmodemTest::cleanup()
{
    delete engine;
    delete sim;
    delete home;
    engine = nullptr;
    sim = nullptr;
}

bool XmodemTest::startModule(const ModuleConfig &config)
{
    sim = new ModuleSim(config);
    if (!sim->start() || !sim->linkAs("COM7"))
        return false;
    QextSerialEnumerator::getPorts();
    return true;
}

bool XmodemTest::openPort(bool virtual_time, int virtual_after_pieces)
{
    engine = new MPThread(nullptr);
    clock = transfer_clock(engine, virtual_time, virtual_after_pieces);
    return engine->open_serial_port("COM7", QString());
}

void XmodemTest::cleanTransfer_data()
{
    QTest::addColumn<bool>("crc");
    QTest::newRow("CRC") << true;
    QTest::newRow("checksum") << false;
}

// 120 blocks, the last one with 100 image bytes: progress after blocks 50
// and 100 only.
void XmodemTest::cleanTransfer()
{
    QFETCH(bool, crc);
    ModuleConfig config;
    config.nakStart = !crc;
    QVERIFY(startModule(config));
    QVERIFY(openPort());

    QSignalSpy log(engine, &MPThread::ui_debug);
    QSignalSpy progress(engine, &MPThread::ui_set_progress);
    DebugCapture debug;
    const QByteArray data = test_image(119 * 128 + 100);
    QCOMPARE(engine->xmodem_transmit(data.constData(), data.size()), 120 * 128);

    QCOMPARE(sim->image(), filled(data));
    QCOMPARE(numbers(progress), QList<int>({ 6400, 12800 }));
    QCOMPARE(texts(log), opening(data.size()) << "OK\r\n");
    QStringList lines { "sync try= 0" };
    if (crc)
        lines << "xmodem recv init = \"C\"";
    lines << "xmodem ok";
    QCOMPARE(debug.lines(), lines);

    const QList<XmodemEvent> events = sim->events();
    QCOMPARE(count(events, XmodemEvent::Started, -1, crc ? 'C' : NAK), 1);
    QCOMPARE(count(events, XmodemEvent::BlockAcked), 120);
    QCOMPARE(count(events, XmodemEvent::BlockReceived), 120);
    QCOMPARE(count(events, XmodemEvent::EndOfTransmission), 1);
}

void XmodemTest::blockAnswers_data()
{
    QTest::addColumn<BlockFault>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("retried");     // "Retry for" lines
    QTest::addColumn<int>("sends");       // packets of block 2
    QTest::addColumn<bool>("cancelSent"); // three CAN from the sender

    auto fault = [](int packet, int times, BlockFault::Kind kind, char byte = '\x80') {
        BlockFault f;
        f.packet = packet;
        f.times = times;
        f.kind = kind;
        f.byte = byte;
        return f;
    };
    // Two blocks; block 2 is the second packet.
    QTest::newRow("24 NAK, then ACK") << fault(2, 24, BlockFault::Nak) << 256 << 24 << 25 << false;
    QTest::newRow("25 NAK") << fault(2, 25, BlockFault::Nak) << -4 << 24 << 25 << true;
    QTest::newRow("0x80 twice") << fault(2, 2, BlockFault::Byte) << 256 << 2 << 3 << false;
    QTest::newRow("25 times 0xFF") << fault(2, 25, BlockFault::Byte, '\xff') << -4 << 24 << 25 << true;
    QTest::newRow("CAN, then NAK") << fault(2, 1, BlockFault::CanThenByte, NAK) << 256 << 1 << 2 << false;
    QTest::newRow("CAN, then ACK") << fault(2, 1, BlockFault::CanThenByte, ACK) << 256 << 1 << 2 << false;
    QTest::newRow("CAN, CAN: cancelled") << fault(2, 1, BlockFault::Cancel) << -1 << 0 << 1 << false;
}

void XmodemTest::blockAnswers()
{
    QFETCH(BlockFault, fault);
    QFETCH(int, result);
    QFETCH(int, retried);
    QFETCH(int, sends);
    QFETCH(bool, cancelSent);

    ModuleConfig config;
    config.blockFault = fault;
    config.gapMs = 200; // the two bytes of a fault answer come in two reads
    QVERIFY(startModule(config));
    QVERIFY(openPort());

    QSignalSpy log(engine, &MPThread::ui_debug);
    DebugCapture debug;
    const QByteArray data = test_image(200);
    QCOMPARE(engine->xmodem_transmit(data.constData(), data.size()), result);

    QCOMPARE(matching(debug.lines(), "Retry for"), retries(retried));
    QVERIFY(!debug.lines().contains("canceled by remote"));
    if (result > 0) {
        QCOMPARE(sim->image(), filled(data));
        QCOMPARE(texts(log), opening(data.size()) << "OK\r\n");
    } else {
        QCOMPARE(texts(log), opening(data.size()));
    }

    // The sender's last word: three CAN, one ACK to a cancel, or nothing.
    if (cancelSent)
        QVERIFY(sim->waitForEvent(XmodemEvent::SenderCancelled, 5000));
    if (result == -1)
        QVERIFY(sim->waitFor([&] { return count(sim->events(), XmodemEvent::StrayByte) > 0; }, 5000));
    QTest::qWait(50);
    const QList<XmodemEvent> events = sim->events();
    QCOMPARE(count(events, XmodemEvent::BlockReceived, 2), sends);
    QCOMPARE(count(events, XmodemEvent::SenderCancelled, -1, 3), cancelSent ? 1 : 0);
    QCOMPARE(count(events, XmodemEvent::StrayByte), result == -1 ? 1 : 0);
    QCOMPARE(count(events, XmodemEvent::StrayByte, -1, ACK), result == -1 ? 1 : 0);
}

void XmodemTest::startFaults_data()
{
    QTest::addColumn<ModuleConfig::StartFault>("fault");
    QTest::addColumn<QByteArray>("noise");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("lines");

    const QStringList secondTry { "sync try= 0", "sync try= 1", "xmodem recv init = \"C\"",
                                  "xmodem ok" };
    QTest::newRow("CAN, CAN: cancelled") << ModuleConfig::CancelAtStart << QByteArray() << -1
                                         << QStringList { "sync try= 0", "canceled by remote" };
    QTest::newRow("CAN, then the start character")
            << ModuleConfig::NoiseBeforeStart << QByteArray(1, CAN) << 128 << secondTry;
    QTest::newRow("CAN CAN in one piece")
            << ModuleConfig::NoiseBeforeStart << QByteArray(2, CAN) << 128 << secondTry;
    QTest::newRow("bytes 0x80 0xFF")
            << ModuleConfig::NoiseBeforeStart << QByteArray("\x80\xff") << 128
            << QStringList { "sync try= 0", "xmodem recv init = 128", "sync try= 1",
                             "xmodem recv init = \"C\"", "xmodem ok" };
}

// The start character repeats every second; a try that ends on something
// else takes the next one. (Much shorter, and a heavily loaded machine may
// see a repeated "C" arrive as the answer to the first block: the sender's
// first packet has to reach the module within the interval.)
void XmodemTest::startFaults()
{
    QFETCH(ModuleConfig::StartFault, fault);
    QFETCH(QByteArray, noise);
    QFETCH(int, result);
    QFETCH(QStringList, lines);

    ModuleConfig config;
    config.startFault = fault;
    config.startNoise = noise;
    config.startIntervalMs = 1000;
    config.gapMs = 200;
    QVERIFY(startModule(config));
    QVERIFY(openPort());

    QSignalSpy log(engine, &MPThread::ui_debug);
    DebugCapture debug;
    const QByteArray data = test_image(100);
    QCOMPARE(engine->xmodem_transmit(data.constData(), data.size()), result);
    QCOMPARE(debug.lines(), lines);

    if (result == -1) {
        QCOMPARE(texts(log), opening(data.size()));
        QVERIFY(sim->waitFor([&] { return count(sim->events(), XmodemEvent::StrayByte) > 0; }, 5000));
        QTest::qWait(50);
        QCOMPARE(count(sim->events(), XmodemEvent::StrayByte), 1);
        QCOMPARE(count(sim->events(), XmodemEvent::StrayByte, -1, ACK), 1);
    } else {
        QCOMPARE(sim->image(), filled(data));
    }
}

// The module never sends a start character: 16 tries of 38528 polls each,
// in virtual time, then three CAN.
void XmodemTest::noStartCharacter()
{
    ModuleConfig config;
    config.startFault = ModuleConfig::NoStart;
    QVERIFY(startModule(config));
    QVERIFY(openPort(true));

    QSignalSpy log(engine, &MPThread::ui_debug);
    DebugCapture debug;
    const QByteArray data = test_image(100);
    QCOMPARE(engine->xmodem_transmit(data.constData(), data.size()), -2);

    QCOMPARE(clock->input_polls(Wait::xmodem_start), qint64(16) * 38528);
    QCOMPARE(clock->input_polls(), qint64(16) * 38528);
    QCOMPARE(texts(log), opening(data.size()) << "xmodem no sync detected, fail");
    QStringList tries;
    for (int i = 0; i < 16; ++i)
        tries << QStringLiteral("sync try= %1").arg(i);
    QCOMPARE(debug.lines(), tries);

    QVERIFY(sim->waitForEvent(XmodemEvent::SenderCancelled, 5000));
    QCOMPARE(count(sim->events(), XmodemEvent::SenderCancelled, -1, 3), 1);
    QCOMPARE(count(sim->events(), XmodemEvent::BlockReceived), 0);
}

void XmodemTest::endReply_data()
{
    QTest::addColumn<ModuleConfig>("config");
    QTest::addColumn<int>("pieces"); // of the reply, each read by itself
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("logged");

    ModuleConfig config;
    config.replies["xr"] = "\r\nimage received OK, 256 bytes\r\n";
    QTest::newRow("OK with other text") << config << 1 << 256 << "\r\nimage received OK, 256 bytes\r\n";

    config = ModuleConfig();
    config.replies["xr"] = QByteArray();
    QTest::newRow("no reply") << config << 0 << -5 << QString();

    config = ModuleConfig();
    config.splitOk << "xr";
    config.gapMs = 200;
    QTest::newRow("O and K in two pieces") << config << 2 << -5 << QString();

    config = ModuleConfig();
    config.nulBeforeOk << "xr";
    QTest::newRow("NUL before OK") << config << 1 << -5 << QString();

    config = ModuleConfig();
    config.replies["xr"] = "ok\r\n";
    QTest::newRow("lower case") << config << 1 << -5 << QString();
}

// After EOT: 5000 polls, 2 ms apart; each read is searched alone. Time is
// real until every piece of the reply has been read, then virtual.
void XmodemTest::endReply()
{
    QFETCH(ModuleConfig, config);
    QFETCH(int, pieces);
    QFETCH(int, result);
    QFETCH(QString, logged);

    QVERIFY(startModule(config));
    QVERIFY(openPort(false, pieces));

    QSignalSpy log(engine, &MPThread::ui_debug);
    DebugCapture debug;
    const QByteArray data = test_image(200);
    QCOMPARE(engine->xmodem_transmit(data.constData(), data.size()), result);

    QStringList lines = opening(data.size());
    if (!logged.isEmpty())
        lines << logged;
    QCOMPARE(texts(log), lines);
    QCOMPARE(debug.lines().contains("xmodem ok"), result > 0);
    QCOMPARE(sim->image(), filled(data));
    QCOMPARE(count(sim->events(), XmodemEvent::EndOfTransmission), 1);
    if (result < 0)
        QCOMPARE(clock->pauses(), repeated(Wait::xmodem_end_reply, 2, 5000));
    QTest::qWait(50);
    QCOMPARE(count(sim->events(), XmodemEvent::StrayByte), 0); // EOT went once
}

// No port: every read ends at once and every write is skipped.
void XmodemTest::closedPort()
{
    engine = new MPThread(nullptr);
    clock = transfer_clock(engine, false);
    const QByteArray data = test_image(100);

    for (int round = 0; round < 2; ++round) {
        QSignalSpy log(engine, &MPThread::ui_debug);
        DebugCapture debug;
        QCOMPARE(engine->xmodem_transmit(data.constData(), data.size()), -2);
        QCOMPARE(clock->input_polls(), qint64(0)); // not one wait
        QCOMPARE(texts(log), opening(data.size()) << "xmodem no sync detected, fail");
        QCOMPARE(matching(debug.lines(), "sync try=").size(), 16);
        QCOMPARE(debug.lines().count("serial not opened"), 16 + 3);

        if (round == 0) {
            // Once more with a port that was open and has been closed.
            QVERIFY(startModule(ModuleConfig()));
            QVERIFY(engine->open_serial_port("COM7", QString()));
            engine->close_serial_port();
        }
    }
}

// A stop while the worker sends: the worker ends with the transfer unfinished
// and the module sees it aborted with three CAN. The worker is held in its
// wait for an answer once 20 blocks are through; only the stop ends that
// wait.
void XmodemTest::stopDuringTransfer()
{
    ModuleConfig config;
    config.startIntervalMs = 20;
    QVERIFY(startModule(config));
    const QByteArray data = test_image(64 * 1024);
    auto *worker = new TransferThread(data);
    engine = worker;
    clock = TestClock::put_in(engine);
    const ModuleSim *module = sim;
    clock->hold_at([module](Wait wait) {
        return wait == Wait::xmodem_answer && module->eventCount(XmodemEvent::BlockAcked) >= 20;
    });
    QVERIFY(engine->open_serial_port("COM7", QString()));
    engine->serial_write("xr\r");
    engine->start();

    QVERIFY(clock->wait_held(10000));
    engine->stop();
    QVERIFY(engine->isFinished());
    QVERIFY(worker->result < 0);

    QVERIFY(sim->waitForEvent(XmodemEvent::SenderCancelled, 10000));
    QCOMPARE(count(sim->events(), XmodemEvent::SenderCancelled, -1, 3), 1);
    QVERIFY(count(sim->events(), XmodemEvent::BlockAcked) < data.size() / 128);
}

QTEST_GUILESS_MAIN(XmodemTest)
#include "tst_xmodem.moc"
