/*
 * Checks the engine's serial routines against a pseudo-terminal whose slave side is linked under
 * the name COM3. init builds a temporary config home, the pty link and a fresh engine carrying a
 * test clock; cleanup deletes them again, so each test starts with no port opened. The tests cover
 * opening (line settings, a second open, unresolvable names), closing, single-byte reads and their
 * poll counts, writes and whole reads, on open, closed and vanished ports. Poll counts come from
 * the test clock, so a long wait on a silent line is counted rather than waited out.
 */
#include "debug_capture.h"
#include "mpthread.h"
#include "qextserialenumerator.h"
#include "qextserialport.h"
#include "test_clock.h"
#include "test_paths.h"

#include <QSignalSpy>
#include <QtTest>

#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class SerialLineTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineSettings();
    void openTwiceKeepsFirstPort();
    void openFails_data();
    void openFails();
    void closeWithoutPortOnlyLogs();
    void readByteTakesFirstAndDropsRest();
    void readByteZeroPolls();
    void readByteHighValues();
    void readByteCountsItsPolls();
    void readByteEndsEarlyWhenInputArrives();
    void readByteEndsWhenTheLineGoes();
    void writeReachesTheLine();
    void writeOnClosedPortSendsNothing();
    void readAllWithoutPort();

private:
    MPThread *makeEngine();

    TemporaryConfigHome *home = nullptr;
    PtyPair *pty = nullptr;
    TestClock *clock = nullptr;
    MPThread *engine = nullptr;
};

void SerialLineTest::init()
{
    home = new TemporaryConfigHome;
    pty = new PtyPair;
    QVERIFY(pty->isValid());
    QVERIFY(pty->link_as("COM3"));
    // Enumerated after the link is made, so that COM3 is among the ports the engine can resolve.
    QextSerialEnumerator::getPorts();
    engine = makeEngine();
}

void SerialLineTest::cleanup()
{
    // Only engine is reset to null; pty and home are reassigned by the next init.
    delete engine;
    delete pty;
    delete home;
    engine = nullptr;
}

MPThread *SerialLineTest::makeEngine()
{
    auto *made = new MPThread(nullptr);
    // put_in installs the test clock in the new engine; the pointer is kept so that tests can read
    // its poll counts and time.
    clock = TestClock::put_in(made, true);
    return made;
}

void SerialLineTest::lineSettings()
{
    DebugCapture debug;
    QVERIFY(engine->open_serial_port("USB Serial Port (COM3)", "IMG烧写"));
    QCOMPARE(debug.lines(), QStringList { "\"USB Serial Port (COM3)\"  open ok" });
    QVERIFY(engine->port()->isOpen());
    QCOMPARE(engine->port()->portName(), QString("COM3"));
    QCOMPARE(engine->port()->queryMode(), QextSerialPort::Polling);

    // A second descriptor on the slave reads back the settings the open left on the line; O_NOCTTY
    // keeps the pty from becoming the process's controlling terminal.
    const int fd = ::open(pty->slave_path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios tio;
    QCOMPARE(tcgetattr(fd, &tio), 0);
    ::close(fd);
    // Expected: 576000 baud both ways, 8 data bits, no parity, one stop bit, no hardware flow
    // control, receiver on, and raw mode with no line editing, echo, signals, software flow
    // control, CR/NL translation or output processing.
    QCOMPARE(cfgetospeed(&tio), speed_t(B576000));
    QCOMPARE(cfgetispeed(&tio), speed_t(B576000));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QVERIFY(tio.c_cflag & CREAD);
    QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), tcflag_t(0));
    QCOMPARE(tio.c_oflag & OPOST, tcflag_t(0));
}

void SerialLineTest::openTwiceKeepsFirstPort()
{
    QVERIFY(engine->open_serial_port("COM3", QString()));
    QextSerialPort *first = engine->port();

    DebugCapture debug;
    // A second open of an opened port fails, logs "already opened" and leaves the first object in
    // place and open.
    QVERIFY(!engine->open_serial_port("COM3", QString()));
    QCOMPARE(debug.lines(), QStringList { "\"COM3\" already opened" });
    QCOMPARE(engine->port(), first);
    QVERIFY(first->isOpen());

    // Close, then open again: a new port object, open.
    engine->close_serial_port();
    QVERIFY(engine->open_serial_port("COM3", QString()));
    QVERIFY(engine->port()->isOpen());
}

void SerialLineTest::openFails_data()
{
    QTest::addColumn<QString>("listed");
    // Names that open_serial_port cannot resolve: nothing at all, a COM number with no link behind
    // it, and a name with no COM part.
    QTest::newRow("empty port list") << "";
    QTest::newRow("unknown COM number") << "USB Serial Port (COM9)";
    QTest::newRow("no COM name") << "ttyUSB0";
}

void SerialLineTest::openFails()
{
    QFETCH(QString, listed);
    DebugCapture debug;
    QVERIFY(!engine->open_serial_port(listed, QString()));
    QCOMPARE(debug.lines().size(), 1);
    QVERIFY(debug.lines().first().endsWith(" open fail"));
    // A failed open still leaves a port object behind, only unopened.
    QVERIFY(engine->port());
    QVERIFY(!engine->port()->isOpen());

    // The unopened object is replaced by the next open.
    QVERIFY(engine->open_serial_port("COM3", QString()));
}

void SerialLineTest::closeWithoutPortOnlyLogs()
{
    // Each close reports "close serial port" to the UI, even with no port, and writes no debug
    // line.
    QSignalSpy log(engine, &MPThread::ui_debug);
    DebugCapture debug;
    engine->close_serial_port();
    engine->close_serial_port();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).at(0).toString(), QString("close serial port"));
    QCOMPARE(log.at(1).at(0).toString(), QString("close serial port"));
    QVERIFY(debug.lines().isEmpty());
    QVERIFY(!engine->port());

    QVERIFY(engine->open_serial_port("COM3", QString()));
    engine->close_serial_port();
    engine->close_serial_port();
    QCOMPARE(log.size(), 4);
    // After an open, the port object outlives both closes, closed.
    QVERIFY(!engine->port()->isOpen());
}

void SerialLineTest::readByteTakesFirstAndDropsRest()
{
    QVERIFY(engine->open_serial_port("COM3", QString()));
    // Two 0x18 bytes: the read returns the first, 24, and discards the second, so the zero-poll
    // read after it finds nothing.
    QVERIFY(pty->write_master(QByteArray("\x18\x18", 2)));
    QTRY_VERIFY(engine->port()->bytesAvailable() == 2);
    QCOMPARE(engine->serial_read_byte(10), 24);
    QCOMPARE(engine->port()->bytesAvailable(), qint64(0));
    QCOMPARE(engine->serial_read_byte(0), -1);
}

void SerialLineTest::readByteZeroPolls()
{
    QVERIFY(engine->open_serial_port("COM3", QString()));
    // With 0 polls the read looks at the input once without waiting: -1 when it is empty, the byte
    // when one is buffered, and no poll counted either way.
    QCOMPARE(engine->serial_read_byte(0), -1);
    QCOMPARE(clock->input_polls(), qint64(0));

    QVERIFY(pty->write_master("Z"));
    QTRY_VERIFY(engine->port()->bytesAvailable() == 1);
    QCOMPARE(engine->serial_read_byte(0), int('Z'));
    QCOMPARE(clock->input_polls(), qint64(0));
}

void SerialLineTest::readByteHighValues()
{
    QVERIFY(engine->open_serial_port("COM3", QString()));
    // Bytes above 0x7F come back as 128..255, not as negative chars, and 0x00 comes back as 0,
    // distinct from the -1 for no byte.
    for (int value : { 0x80, 0xAB, 0xFF, 0x00 }) {
        QVERIFY(pty->write_master(QByteArray(1, char(value))));
        QTRY_VERIFY(engine->port()->bytesAvailable() == 1);
        QCOMPARE(engine->serial_read_byte(5), value);
    }
}

void SerialLineTest::readByteCountsItsPolls()
{
    // A silent line: exactly `polls` waits of 1 ms, then no byte. The polls
    // are those of the wait that the caller names.
    QVERIFY(engine->open_serial_port("COM3", QString()));
    // A silent line with 38528 polls: 38528 waits of 1 ms, counted under Wait::byte_poll when no
    // wait is named, so the clock reads 38528 ms.
    QCOMPARE(engine->serial_read_byte(38528), -1);
    QCOMPARE(clock->input_polls(Wait::byte_poll), qint64(38528));
    QCOMPARE(clock->now_ms(), qint64(38528));
    // A named wait is counted under its own kind; the total is the sum, 38528 + 10000 = 48528.
    QCOMPARE(engine->serial_read_byte(10000, Wait::xmodem_answer), -1);
    QCOMPARE(clock->input_polls(Wait::xmodem_answer), qint64(10000));
    QCOMPARE(clock->input_polls(), qint64(38528 + 10000));

    // A closed port: no wait at all.
    engine->close_serial_port();
    DebugCapture debug;
    // On a closed port the read returns -1 at once, logs "serial not opened" and adds no poll.
    QCOMPARE(engine->serial_read_byte(38528), -1);
    QCOMPARE(clock->input_polls(), qint64(38528 + 10000));
    QCOMPARE(debug.lines(), QStringList { "serial not opened" });
}

void SerialLineTest::readByteEndsEarlyWhenInputArrives()
{
    // Real time: the byte arrives while the routine waits.
    MPThread real(nullptr);
    // No test clock in this engine, so its waits take real time.
    QVERIFY(real.open_serial_port("COM3", QString()));
    QElapsedTimer timer;
    timer.start();
    // The byte comes after about 20 ms; a read of up to 2000 polls has to return it well under a
    // second.
    std::thread writer([this] {
        usleep(20000);
        pty->write_master("C");
    });
    const int byte = real.serial_read_byte(2000);
    writer.join();
    QCOMPARE(byte, int('C'));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
}

// The module is unplugged while the routine waits for a byte: the port
// closes itself, the wait ends there, and the routines go on as on a closed
// port.
void SerialLineTest::readByteEndsWhenTheLineGoes()
{
    MPThread unplugged(nullptr);
    TestClock *time = TestClock::put_in(&unplugged, true);
    // The hook runs after every wait; after the 100th poll it hangs up the pty, so the read has to
    // end at that poll.
    time->set_after_wait([this, time](Wait) {
        if (time->input_polls() == 100)
            pty->hang_up();
    });
    QVERIFY(unplugged.open_serial_port("COM3", QString()));

    QCOMPARE(unplugged.serial_read_byte(38528), -1);
    QCOMPARE(time->input_polls(), qint64(100));
    QVERIFY(!unplugged.port()->isOpen());

    DebugCapture debug;
    // The write and the byte read each log "serial not opened"; read_all logs nothing, and no poll
    // is added.
    unplugged.serial_write("mac 0\r");
    QCOMPARE(unplugged.serial_read_byte(38528), -1);
    QCOMPARE(unplugged.serial_read_all(), QByteArray());
    QCOMPARE(debug.lines(), QStringList({ "serial not opened", "serial not opened" }));
    QCOMPARE(time->input_polls(), qint64(100));
}

void SerialLineTest::writeReachesTheLine()
{
    QVERIFY(engine->open_serial_port("COM3", QString()));
    engine->serial_write("mac 0\r");
    engine->serial_write_byte(0x18);
    // Both writes reach the line in order: the text, then the single byte.
    QCOMPARE(pty->read_master(), QByteArray("mac 0\r\x18"));
}

void SerialLineTest::writeOnClosedPortSendsNothing()
{
    DebugCapture debug;
    engine->serial_write("mac 0\r");
    QVERIFY(engine->open_serial_port("COM3", QString()));
    engine->close_serial_port();
    // Drops the line logged by the write made before any open.
    debug.clear();
    engine->serial_write("mac 0\r");
    engine->serial_write_byte(0x18);
    QCOMPARE(debug.lines(), QStringList({ "serial not opened", "serial not opened" }));
    QCOMPARE(pty->read_master(), QByteArray());
}

void SerialLineTest::readAllWithoutPort()
{
    DebugCapture debug;
    // read_all and serial_clear without a port return or do nothing and, unlike reads and writes,
    // log no "serial not opened".
    QCOMPARE(engine->serial_read_all(), QByteArray());
    engine->serial_clear();
    QVERIFY(engine->open_serial_port("COM3", QString()));
    QVERIFY(pty->write_master("OK\r\n"));
    // Waits until all 4 bytes are buffered, so that read_all returns them in one piece.
    QTRY_VERIFY(engine->port()->bytesAvailable() == 4);
    QCOMPARE(engine->serial_read_all(), QByteArray("OK\r\n"));
    engine->close_serial_port();
    QCOMPARE(engine->serial_read_all(), QByteArray());
    QVERIFY(!debug.lines().contains("serial not opened"));
}

QTEST_GUILESS_MAIN(SerialLineTest)
#include "tst_serial_line.moc"
