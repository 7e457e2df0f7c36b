// A stop during an XMODEM transfer: the three CAN follow the answer to the
// packet in flight, or a short wait when none comes, so that a receiver
// that drops input before it has answered still sees them. The test is the
// receiver, on the other side of a pseudo-terminal.

#include "mpthread.h"
#include "qextserialenumerator.h"
#include "qextserialport.h"
#include "test_clock.h"
#include "test_paths.h"
#include "timing.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

const char ACK = 0x06;
const QByteArray ThreeCan(3, '\x18');

// Reads from the receiver's side until `count` bytes have come.
QByteArray read_bytes(const PtyPair &pty, int count)
{
    QByteArray bytes;
    for (int i = 0; i < 200 && bytes.size() < count; ++i)
        bytes += pty.read_master(50);
    return bytes;
}

} // namespace

class StopCancelTest : public QObject
{
    Q_OBJECT

private slots:
    void cancel_after_stop_data();
    void cancel_after_stop();
};

void StopCancelTest::cancel_after_stop_data()
{
    QTest::addColumn<bool>("packet");   // a packet is awaiting its answer when the stop comes
    QTest::addColumn<int>("answer_at"); // the wait in which the answer arrives; 0: never
    QTest::addColumn<int>("calls");     // waits taken after the stop

    QTest::newRow("answer arrives in the third wait") << true << 3 << 3;
    QTest::newRow("no answer: 20 ms") << true << 0 << Timing::xmodem_stop_answer_ms;
    QTest::newRow("no packet yet: at once") << false << 0 << 0;
}

void StopCancelTest::cancel_after_stop()
{
    QFETCH(bool, packet);
    QFETCH(int, answer_at);
    QFETCH(int, calls);

    TemporaryConfigHome home;
    PtyPair pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.link_as(QStringLiteral("COM5")));
    QextSerialEnumerator::getPorts();

    MPThread engine(nullptr);
    TestClock *clock = TestClock::put_in(&engine);
    QVERIFY(engine.open_serial_port(QStringLiteral("USB Serial Port (COM5)"), QString()));

    // The receiver answers in the wait after the stop that the row names.
    QByteArray before_answer; // what the receiver had got when the answer went out
    clock->set_after_wait([&](Wait wait) {
        if (wait != Wait::xmodem_stop_answer || clock->input_polls(wait) != answer_at)
            return;
        before_answer = pty.read_master(0);
        pty.write_master(QByteArray(1, ACK));
        engine.port()->waitForReadyRead(10000);
    });

    std::atomic<bool> syncing { false };
    QObject::connect(&engine, &MPThread::ui_debug, [&](const QString &line) {
        if (line == QLatin1String("wait for sync signal..."))
            syncing = true;
    });
    const QByteArray image(300, '\x42');
    int result = 0;
    std::thread worker([&] { result = engine.xmodem_transmit(image.constData(), image.size()); });

    QTRY_VERIFY(syncing);
    if (packet) {
        QVERIFY(pty.write_master("C"));
        QCOMPARE(read_bytes(pty, 133).size(), 133); // block 1, awaiting its answer
    }
    engine.stop();
    worker.join();

    QCOMPARE(result, packet ? -4 : -2);
    QCOMPARE(clock->input_polls(Wait::xmodem_stop_answer), qint64(calls));
    QCOMPARE(clock->input_ms(Wait::xmodem_stop_answer), qint64(calls * Timing::byte_poll_ms));
    QCOMPARE(before_answer, QByteArray()); // no CAN ahead of the answer
    QCOMPARE(read_bytes(pty, 3), ThreeCan);
}

QTEST_GUILESS_MAIN(StopCancelTest)
#include "tst_stop_cancel.moc"
