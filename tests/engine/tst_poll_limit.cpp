// Poll limits are measured by the engine's clock: polls that take longer
// than they should (a loaded machine) end a limit of N polls of m ms after
// N * m ms of the clock, not after N polls.

#include "engine_wait.h"
#include "modulesim.h"
#include "mpthread.h"
#include "qextserialenumerator.h"
#include "test_image.h"
#include "test_paths.h"
#include "timing.h"

#include <QtTest>

#include <atomic>

Q_DECLARE_METATYPE(Wait)

namespace {

// A clock in microseconds that every pause and poll advances by its length
// times stretch / 100: waits that overrun, or run short. It waits for real
// until it is made virtual, then returns at once.
class StretchedWait : public EngineWait
{
public:
    StretchedWait(int stretch_percent, bool start_virtual, qint64 start_us = 0)
        : stretch(stretch_percent), is_virtual(start_virtual), clock_us(start_us)
    {
    }

    void pause(Wait wait) override
    {
        clock_us += qint64(Timing::wait_ms(wait)) * 10 * stretch;
        ++pauses;
        if (!is_virtual)
            real.pause(wait);
    }

    void wait_for_input(Wait wait, QextSerialPort *port) override
    {
        clock_us += qint64(Timing::wait_ms(wait)) * 10 * stretch;
        ++polls;
        if (!is_virtual)
            real.wait_for_input(wait, port);
    }

    void interrupt() override { real.interrupt(); }
    qint64 now_ms() override { return clock_us / 1000; }

    const int stretch;
    std::atomic<bool> is_virtual;
    std::atomic<qint64> clock_us;
    std::atomic<int> pauses { 0 };
    std::atomic<int> polls { 0 };

private:
    RealWait real;
};

} // namespace

class PollLimitTest : public QObject
{
    Q_OBJECT

private slots:
    void limit_data();
    void limit();
    void byteReadOnASilentLine();
    void eraseReplyWait();
};

// The limit ends after the whole time (the clock counts whole milliseconds,
// and a limit may begin late in one), and at most one poll and one tick of
// the clock later; polls on time or short are counted.
void PollLimitTest::limit_data()
{
    QTest::addColumn<Wait>("wait");
    QTest::addColumn<int>("polls");
    QTest::addColumn<int>("pollMs");
    QTest::addColumn<int>("stepUs"); // what each poll really takes
    QTest::addColumn<int>("startUs");

    QTest::newRow("start wait, polls of 1.3 ms")
            << Wait::xmodem_start << Timing::xmodem_sync_polls << 1 << 1300 << 0;
    QTest::newRow("reply wait, polls of 2.6 ms") << Wait::erase_reply << Timing::reply_wait_polls << 2 << 2600 << 0;
    // 900 us + 2502 polls of 2398 us: 6000.696 ms on the clock, but only
    // 5999.796 ms since the limit began.
    QTest::newRow("reply wait begun late in a millisecond")
            << Wait::write_reply << Timing::reply_wait_polls << 2 << 2398 << 900;
    QTest::newRow("polls on time") << Wait::xmodem_start << Timing::xmodem_sync_polls << 1 << 1000 << 0;
    QTest::newRow("short polls") << Wait::erase_reply << Timing::reply_wait_polls << 2 << 1000 << 300;
}

void PollLimitTest::limit()
{
    QFETCH(Wait, wait);
    QFETCH(int, polls);
    QFETCH(int, pollMs);
    QFETCH(int, stepUs);
    QFETCH(int, startUs);

    StretchedWait clock(100, true, startUs);
    PollLimit limit(&clock, wait, polls);
    int taken = 0;
    while (limit.next()) {
        ++taken;
        clock.clock_us += stepUs;
    }

    const qint64 limitUs = qint64(polls) * pollMs * 1000;
    const qint64 elapsedUs = clock.clock_us - startUs;
    QVERIFY2(taken <= polls, qPrintable(QString::number(taken)));
    if (taken < polls) {
        QVERIFY2(elapsedUs >= limitUs, qPrintable(QString::number(elapsedUs)));
        QVERIFY2(elapsedUs < limitUs + 1000 + stepUs, qPrintable(QString::number(elapsedUs)));
    } else {
        QVERIFY2(elapsedUs <= limitUs, qPrintable(QString::number(elapsedUs)));
    }
}

// The engine's wait for a byte on a line that stays silent.
void PollLimitTest::byteReadOnASilentLine()
{
    TemporaryConfigHome home;
    PtyPair pty;
    QVERIFY(pty.link_as("COM3"));
    QextSerialEnumerator::getPorts();
    MPThread engine(nullptr);
    auto *wait = new StretchedWait(130, true);
    engine.set_wait(std::unique_ptr<EngineWait>(wait));
    QVERIFY(engine.open_serial_port("COM3", QString()));

    QCOMPARE(engine.serial_read_byte(Timing::xmodem_sync_polls), -1);
    QVERIFY2(wait->clock_us >= 38528000 && wait->clock_us < 38528000 + 1000 + 1300,
             qPrintable(QString::number(wait->clock_us)));
    QVERIFY2(wait->polls < Timing::xmodem_sync_polls, qPrintable(QString::number(wait->polls)));
}

// The wait for the module's answer to an erase command that never comes:
// the image goes over for real, then the engine's time runs virtually from
// the erase command on.
void PollLimitTest::eraseReplyWait()
{
    TemporaryConfigHome home;
    ModuleConfig config;
    config.startIntervalMs = 20;
    config.silentCommands << "fe";
    ModuleSim sim(config);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(sim.linkAs("COM5"));
    QextSerialEnumerator::getPorts();
    QTemporaryDir images;
    const QString image = images.filePath("fw.img");
    QVERIFY(write_file(image, test_image(700)));

    MPThread engine(nullptr);
    auto *wait = new StretchedWait(130, false);
    engine.set_wait(std::unique_ptr<EngineWait>(wait));
    QVERIFY(engine.open_serial_port("COM5", QString()));

    // The log lines are emitted in this thread: the clock at the erase
    // command and at its failure.
    qint64 sentUs = -1;
    qint64 failedUs = -1;
    int pausesBefore = 0;
    QObject context;
    connect(&engine, &MPThread::ui_debug, &context, [&](const QString &line) {
        if (line.startsWith(QLatin1String("fe "))) {
            wait->is_virtual = true;
            sentUs = wait->clock_us;
            pausesBefore = wait->pauses;
        } else if (line == QLatin1String("flash erase failed")) {
            failedUs = wait->clock_us;
        }
    }, Qt::DirectConnection);

    QCOMPARE(engine.flash_image({ "20000", "80000", image }), -1);
    QVERIFY(sentUs >= 0 && failedUs >= 0);
    const qint64 waitedUs = failedUs - sentUs;
    QVERIFY2(waitedUs >= 6000000 && waitedUs < 6000000 + 1000 + 2600, qPrintable(QString::number(waitedUs)));
    QVERIFY2(wait->pauses - pausesBefore < Timing::reply_wait_polls,
             qPrintable(QString::number(wait->pauses - pausesBefore)));
}

QTEST_GUILESS_MAIN(PollLimitTest)
#include "tst_poll_limit.moc"
