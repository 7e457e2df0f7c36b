// The port object on pseudo-terminals: one opener at a time, the settings
// read back, a device that goes away, and a quiet closed port.

#include "commap.h"
#include "debug_capture.h"
#include "linesettings.h"
#include "qextserialenumerator.h"
#include "qextserialport.h"
#include "test_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using DriverChange = std::function<void(termios *)>; // what a driver makes of the settings
using PortOperation = std::function<bool(QextSerialPort *)>;
Q_DECLARE_METATYPE(PortSettings)
Q_DECLARE_METATYPE(DriverChange)
Q_DECLARE_METATYPE(PortOperation)

namespace {

PortSettings line()
{
    return { static_cast<BaudRateType>(576000), DATA_8, PAR_NONE, STOP_1, FLOW_OFF, 2 };
}

// Descriptors of this process that lead to `path` (which may have been
// removed meanwhile).
int descriptors_of(const QString &path)
{
    int count = 0;
    const QByteArray wanted = path.toLocal8Bit();
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        char target[512];
        const QByteArray link = QByteArray("/proc/self/fd/") + fd.toLatin1();
        const ssize_t n = readlink(link.constData(), target, sizeof target);
        const QByteArray text(target, n > 0 ? int(n) : 0);
        if (text == wanted || text == wanted + " (deleted)")
            ++count;
    }
    return count;
}

bool exclusive(int fd)
{
    int on = -1;
    return ioctl(fd, TIOCGEXCL, &on) == 0 && on == 1;
}

int pending_input(int fd)
{
    int count = -1;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

QMutex warning_mutex;
QStringList warnings;

void record_warning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QMutexLocker locker(&warning_mutex);
    warnings << text;
}

// A port whose device, once it hangs up, reports the hang-up alone to every
// poll, as a driver may (a pseudo-terminal adds an error to it). The
// terminal itself stays as it was.
class HangUpPort : public QextSerialPort
{
public:
    HangUpPort() : QextSerialPort("COM3", line(), QextSerialPort::Polling) {}

    bool hangingUp = false;

protected:
    int pollDevice(pollfd *entry, int msecs) override
    {
        if (!hangingUp)
            return QextSerialPort::pollDevice(entry, msecs);
        entry->revents = POLLHUP;
        return 1;
    }
};

} // namespace

class SerialPortTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondOpenerFails();
    void exclusiveModeOfAnotherProgram();
    void settingsDifferences_data();
    void settingsDifferences();
    void settingsNotTaken_data();
    void settingsNotTaken();
    void vanishedDeviceClosesThePort_data();
    void vanishedDeviceClosesThePort();
    void hangUpAloneClosesThePort_data();
    void hangUpAloneClosesThePort();
    void closedPortIsQuiet();
    void writeGoesOnAfterASignal();

private:
    TemporaryConfigHome *home = nullptr;
    PtyPair *pty = nullptr;
};

void SerialPortTest::init()
{
    home = new TemporaryConfigHome;
    pty = new PtyPair;
    QVERIFY(pty->isValid());
    QVERIFY(pty->link_as("COM3"));
    QextSerialEnumerator::getPorts();
}

void SerialPortTest::cleanup()
{
    delete pty;
    delete home;
}

// A second opener, in this process or another, fails and leaves the line
// as the first one has it: settings, pending input, the way out. Tests run
// as root, whom the terminal's exclusive mode does not stop: the lock does.
void SerialPortTest::secondOpenerFails()
{
    QextSerialPort first("COM3", line(), QextSerialPort::Polling);
    QVERIFY(first.open(QIODevice::ReadWrite));
    QVERIFY(exclusive(pty->slave()));
    QVERIFY(pty->write_master("pending"));
    QTRY_COMPARE(first.bytesAvailable(), qint64(7));
    termios before;
    QCOMPARE(tcgetattr(pty->slave(), &before), 0);

    PortSettings other = line();
    other.BaudRate = BAUD9600;
    other.StopBits = STOP_2;
    QextSerialPort second("COM3", other, QextSerialPort::Polling);
    QVERIFY(!second.open(QIODevice::ReadWrite));
    QVERIFY(!second.isOpen());

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        QextSerialPort port("COM3", other, QextSerialPort::Polling);
        _exit(port.open(QIODevice::ReadWrite) ? 1 : 0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    termios after;
    QCOMPARE(tcgetattr(pty->slave(), &after), 0);
    QCOMPARE(cfgetospeed(&after), cfgetospeed(&before));
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(first.readAll(), QByteArray("pending"));
    QCOMPARE(first.write("out", 3), qint64(3));
    QCOMPARE(pty->read_master(), QByteArray("out"));

    // Closed, the port is free again, and its terminal is out of
    // exclusive mode for the next opener.
    first.close();
    QVERIFY(!exclusive(pty->slave()));
    QVERIFY(second.open(QIODevice::ReadWrite));
}

// Another program holds the terminal in exclusive mode only, without the
// lock: root passes that mode in the kernel, so the open has to ask. The
// line is left as that program has it, exclusive mode included.
void SerialPortTest::exclusiveModeOfAnotherProgram()
{
    termios held;
    QCOMPARE(tcgetattr(pty->slave(), &held), 0);
    cfsetspeed(&held, B9600);
    held.c_cflag |= CSTOPB;
    QCOMPARE(tcsetattr(pty->slave(), TCSANOW, &held), 0);
    QCOMPARE(ioctl(pty->slave(), TIOCEXCL), 0);
    QVERIFY(pty->write_master("eighteen bytes in."));
    QTRY_VERIFY(pending_input(pty->slave()) == 18);

    QextSerialPort port("COM3", line(), QextSerialPort::Polling);
    QVERIFY(!port.open(QIODevice::ReadWrite));
    QVERIFY(!port.isOpen());
    QCOMPARE(port.errorString(), QString("in use by another program"));

    termios after;
    QCOMPARE(tcgetattr(pty->slave(), &after), 0);
    QCOMPARE(cfgetospeed(&after), speed_t(B9600));
    QCOMPARE(after.c_cflag, held.c_cflag);
    QVERIFY(exclusive(pty->slave()));
    QCOMPARE(pending_input(pty->slave()), 18);
    QCOMPARE(pty->read_master(0), QByteArray());
    QCOMPARE(descriptors_of(pty->slave_path()), 1); // only the pair's
}

void SerialPortTest::settingsDifferences_data()
{
    QTest::addColumn<PortSettings>("settings");
    QTest::addColumn<DriverChange>("driver"); // what the driver made of them
    QTest::addColumn<QStringList>("differences");

    PortSettings odd = line();
    odd.Parity = PAR_ODD;
    PortSettings even = line();
    even.Parity = PAR_EVEN;

    QTest::newRow("as asked") << line() << DriverChange([](termios *) {}) << QStringList();
    QTest::newRow("rate fallen back to 9600")
            << line() << DriverChange([](termios *t) { cfsetspeed(t, B9600); })
            << QStringList { "speed 9600 instead of 576000" };
    QTest::newRow("seven bits")
            << line() << DriverChange([](termios *t) { t->c_cflag = (t->c_cflag & ~CSIZE) | CS7; })
            << QStringList { "character size 7 instead of 8" };
    QTest::newRow("parity where none was asked")
            << line() << DriverChange([](termios *t) { t->c_cflag |= PARENB; })
            << QStringList { "parity even instead of none" };
    QTest::newRow("even for odd")
            << odd << DriverChange([](termios *t) { t->c_cflag &= ~PARODD; })
            << QStringList { "parity even instead of odd" };
    QTest::newRow("odd bit without parity")
            << line() << DriverChange([](termios *t) { t->c_cflag |= PARODD; }) << QStringList();
    QTest::newRow("no parity for even")
            << even << DriverChange([](termios *t) { t->c_cflag &= ~PARENB; })
            << QStringList { "parity none instead of even" };
    QTest::newRow("two stop bits")
            << line() << DriverChange([](termios *t) { t->c_cflag |= CSTOPB; })
            << QStringList { "stop bits 2 instead of 1" };
    QTest::newRow("hardware flow control")
            << line() << DriverChange([](termios *t) { t->c_cflag |= CRTSCTS; })
            << QStringList { "flow control hardware instead of off" };
    QTest::newRow("XON/XOFF")
            << line() << DriverChange([](termios *t) { t->c_iflag |= IXON; })
            << QStringList { "flow control XON/XOFF instead of off" };
    QTest::newRow("several at once")
            << line() << DriverChange([](termios *t) {
                   cfsetspeed(t, B9600);
                   t->c_cflag |= CSTOPB;
               })
            << QStringList { "speed 9600 instead of 576000", "stop bits 2 instead of 1" };
}

void SerialPortTest::settingsDifferences()
{
    QFETCH(PortSettings, settings);
    QFETCH(DriverChange, driver);
    termios actual {};
    QVERIFY(lineSettingsApply(&actual, settings));
    driver(&actual);
    QTEST(lineSettingsDifferences(settings, actual), "differences");
}

// A pseudo-terminal keeps 8 data bits and no parity whatever it is asked:
// the open sees that in the settings read back and fails, and gives the
// device back for the next opener, lock and exclusive mode.
void SerialPortTest::settingsNotTaken_data()
{
    QTest::addColumn<PortSettings>("settings");
    QTest::addColumn<QString>("error");

    PortSettings seven = line();
    seven.DataBits = DATA_7;
    PortSettings even = line();
    even.Parity = PAR_EVEN;

    QTest::newRow("seven data bits") << seven << "character size 8 instead of 7";
    QTest::newRow("even parity") << even << "parity none instead of even";
}

void SerialPortTest::settingsNotTaken()
{
    QFETCH(PortSettings, settings);
    QFETCH(QString, error);
    DebugCapture debug;

    QextSerialPort port("COM3", settings, QextSerialPort::Polling);
    QVERIFY(!port.open(QIODevice::ReadWrite));
    QVERIFY(!port.isOpen());
    QVERIFY(port.openMode() == QIODevice::NotOpen);
    QCOMPARE(port.errorString(), error);
    QVERIFY(debug.lines().contains(QString("\"COM3\" settings not taken: \"%1\"").arg(error)));
    QVERIFY(!exclusive(pty->slave()));
    QCOMPARE(descriptors_of(pty->slave_path()), 1);

    QextSerialPort next("COM3", line(), QextSerialPort::Polling);
    QVERIFY(next.open(QIODevice::ReadWrite));
}

void SerialPortTest::vanishedDeviceClosesThePort_data()
{
    QTest::addColumn<PortOperation>("operation"); // true: its result as on a closed port

    QTest::newRow("bytes available") << PortOperation(
            [](QextSerialPort *port) { return port->bytesAvailable() == 0; });
    QTest::newRow("read all") << PortOperation(
            [](QextSerialPort *port) { return port->readAll().isEmpty(); });
    QTest::newRow("write") << PortOperation(
            [](QextSerialPort *port) { return port->write("mac 0\r", 6) == -1; });
    QTest::newRow("flush") << PortOperation(
            [](QextSerialPort *port) { return !port->flush(); });
    // A minute's wait, ended at once.
    QTest::newRow("wait for input") << PortOperation(
            [](QextSerialPort *port) { return !port->waitForReadyRead(60000); });
}

void SerialPortTest::vanishedDeviceClosesThePort()
{
    QFETCH(PortOperation, operation);
    QextSerialPort port("COM3", line(), QextSerialPort::Polling);
    QVERIFY(port.open(QIODevice::ReadWrite));
    const QString device = pty->slave_path();
    QCOMPARE(descriptors_of(device), 2); // the pair's and the port's

    pty->hang_up();
    QVERIFY(port.isOpen()); // nothing has looked yet
    QVERIFY(operation(&port));
    QVERIFY(!port.isOpen());
    QCOMPARE(descriptors_of(device), 1);
    QVERIFY(port.openMode() == QIODevice::NotOpen);
}

void SerialPortTest::hangUpAloneClosesThePort_data()
{
    QTest::addColumn<PortOperation>("operation"); // true: it ended as on a gone device

    // A minute's wait, ended at once.
    QTest::newRow("wait for input") << PortOperation(
            [](QextSerialPort *port) { return !port->waitForReadyRead(60000); });
    // More than the terminal holds, with nobody reading: the write has to
    // wait for room.
    QTest::newRow("wait for room") << PortOperation([](QextSerialPort *port) {
        const QByteArray data(1 << 20, 'x');
        return port->write(data.constData(), data.size()) < data.size();
    });
    QTest::newRow("empty read") << PortOperation(
            [](QextSerialPort *port) { return port->readAll().isEmpty(); });
}

void SerialPortTest::hangUpAloneClosesThePort()
{
    QFETCH(PortOperation, operation);
    DebugCapture debug;
    HangUpPort port;
    QVERIFY(port.open(QIODevice::ReadWrite));

    port.hangingUp = true;
    QVERIFY(operation(&port));
    QVERIFY(!port.isOpen());
    QVERIFY(port.openMode() == QIODevice::NotOpen);
    QCOMPARE(descriptors_of(pty->slave_path()), 1);
    QVERIFY(debug.lines().contains("\"COM3\" line gone: \"hang-up\""));
    // A device that has gone is asked nothing more, not even to leave
    // exclusive mode.
    QVERIFY(exclusive(pty->slave()));
}

// A port never opened, or closed: nothing to read, nothing written, and no
// warning of Qt's on the way.
void SerialPortTest::closedPortIsQuiet()
{
    {
        QMutexLocker locker(&warning_mutex);
        warnings.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(record_warning);
    QextSerialPort port("COM3", line(), QextSerialPort::Polling);
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(port.readAll(), QByteArray());
        QCOMPARE(port.bytesAvailable(), qint64(0));
        QCOMPARE(port.write("x", 1), qint64(-1));
        QVERIFY(!port.flush());
        QVERIFY(!port.waitForReadyRead(0));
        QVERIFY(port.open(QIODevice::ReadWrite));
        port.close();
    }
    qInstallMessageHandler(previous);
    QMutexLocker locker(&warning_mutex);
    QCOMPARE(warnings, QStringList());
    QCOMPARE(pty->read_master(0), QByteArray());
}

// A signal that comes while a write waits for room on a full line does not
// cut the write short.
void SerialPortTest::writeGoesOnAfterASignal()
{
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: the interrupted call returns EINTR
    struct sigaction previous = {};
    QCOMPARE(sigaction(SIGUSR1, &action, &previous), 0);

    QextSerialPort port("COM3", line(), QextSerialPort::Polling);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QByteArray data(1 << 20, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);

    std::atomic<bool> writing { true };
    std::atomic<qint64> written { 0 };
    pthread_t writer_thread = pthread_self();
    std::atomic<bool> started { false };
    std::thread writer([&] {
        writer_thread = pthread_self();
        started = true;
        written = port.write(data.constData(), data.size());
        writing = false;
    });
    while (!started)
        std::this_thread::yield();

    // Signals while the line is full and nobody reads, then the reader.
    for (int i = 0; i < 100 && writing; ++i) {
        pthread_kill(writer_thread, SIGUSR1);
        usleep(1000);
    }
    QByteArray received;
    while (writing || received.size() < data.size()) {
        const QByteArray piece = pty->read_master(writing ? 10 : 100);
        if (piece.isEmpty() && !writing)
            break;
        received += piece;
    }
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);

    QCOMPARE(written.load(), qint64(data.size()));
    QCOMPARE(received.size(), data.size());
    QVERIFY(received == data);
}

QTEST_GUILESS_MAIN(SerialPortTest)
#include "tst_serialport.moc"
