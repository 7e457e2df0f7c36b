// SIGTERM, SIGINT and SIGHUP end the program as closing its window does:
// the engine stops in order (a transfer in progress is cancelled with three
// CAN) and the process exits with 0 soon after the signal, also when more
// signals follow while it ends, or when the signal comes during start-up.
// Output into a pipe whose reader has gone ends nothing. The program runs
// as a child process, against the module imitation on a pseudo-terminal.
//
// The program's end is taken as the moment its main has returned (the test
// build writes it out): on a machine loaded several times over, the system
// alone may take most of a second more to tear the process down and to
// let this test see it.

#include "modulesim.h"
#include "test_image.h"
#include "test_paths.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

class SignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void stop_during_transfer_data();
    void stop_during_transfer();
    void stop_during_start();
    void closed_output_pipe();
};

namespace {

int acked_blocks(const ModuleSim &sim)
{
    int count = 0;
    for (const XmodemEvent &event : sim.events()) {
        if (event.type == XmodemEvent::BlockAcked)
            ++count;
    }
    return count;
}

QList<int> cancels(const ModuleSim &sim)
{
    QList<int> counts;
    for (const XmodemEvent &event : sim.events()) {
        if (event.type == XmodemEvent::SenderCancelled)
            counts << event.value;
    }
    return counts;
}

// Restores a signal's disposition when it goes out of scope.
class IgnoredSignal
{
public:
    explicit IgnoredSignal(int signal) : signal(signal) { previous = std::signal(signal, SIG_IGN); }
    ~IgnoredSignal() { std::signal(signal, previous); }

private:
    int signal;
    void (*previous)(int);
};

#ifdef T7T9_SANITIZED
// Under the sanitizers Qt's own teardown is several times slower: on a
// machine loaded four times over, main returned up to about 1 s after the
// signal (median 0.2 s), against 0.25 s at most in a plain build.
const qint64 end_limit_ms = 3000;
#else
const qint64 end_limit_ms = 1000;
#endif

qint64 monotonic_us()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// The child's "main returned at N" line; -1 when there is none.
qint64 main_returned_us(const QString &output)
{
    const QRegularExpression line(QStringLiteral("^main returned at (\\d+)$"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(output);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// The environment of the program under test. Under the sanitizers,
// LeakSanitizer's scan at exit alone takes 0.3 to 0.6 s. It is no part of
// the program's stop, and the dialog tests look for leaks of the dialog and
// its engine in their own process.
QProcessEnvironment tool_environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    return environment;
}

// A handle on the child process that stays bound to it: once the child has
// been reaped, sending fails with ESRCH instead of reaching whatever process
// has been given its number since.
class ProcessHandle
{
public:
    explicit ProcessHandle(pid_t pid) : fd(int(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool isValid() const { return fd >= 0; }
    // 0, or the errno of the failure.
    int send(int signal) const
    {
        return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0 ? 0 : errno;
    }

private:
    int fd;
};

// The working folder of a run: the firmware image, and a config.ini that
// names it and no file-system image.
bool prepare_work(const QTemporaryDir &work, const QByteArray &firmware)
{
    const QString image = work.filePath("fw.img");
    return work.isValid() && write_file(image, firmware)
            && write_file(work.filePath("config.ini"),
                          "[General]\nfw.img_path=" + QFile::encodeName(image) + "\nfs.img_path=\n");
}

// A child process whose output and error output both go into `output`,
// with SIGPIPE at its default, as a shell starts a program in a pipeline.
class PipedProcess : public QProcess
{
public:
    explicit PipedProcess(int output) : output(output) {}

protected:
    void setupChildProcess() override
    {
        std::signal(SIGPIPE, SIG_DFL);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
    }

private:
    int output;
};

// Reads from `fd` until what has come holds `text`; false when the writers
// have all gone or nothing came for `timeout_ms`.
bool read_until(int fd, const QByteArray &text, int timeout_ms)
{
    QByteArray seen;
    while (!seen.contains(text)) {
        pollfd entry = { fd, POLLIN, 0 };
        if (::poll(&entry, 1, timeout_ms) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, int(n));
    }
    return true;
}

} // namespace

void SignalsTest::stop_during_transfer_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("hangup_ignored"); // started with SIGHUP ignored, as under nohup
    // Sent again every millisecond until the process has been reaped, as
    // an impatient operator or a service manager may.
    QTest::addColumn<bool>("repeated");

    QTest::newRow("SIGTERM") << int(SIGTERM) << false << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false << false;
    QTest::newRow("SIGTERM after an ignored SIGHUP") << int(SIGTERM) << true << false;
    QTest::newRow("SIGTERM again and again") << int(SIGTERM) << false << true;
    QTest::newRow("SIGINT again and again") << int(SIGINT) << false << true;
}

void SignalsTest::stop_during_transfer()
{
    QFETCH(int, signal);
    QFETCH(bool, hangup_ignored);
    QFETCH(bool, repeated);

    TemporaryConfigHome home;
    QTemporaryDir work;
    QVERIFY(prepare_work(work, QByteArray(100 * 1024, '\x5a')));

    ModuleConfig module;
    module.startIntervalMs = 20;
    module.baudRate = ModuleConfig::LineBaud; // about 2 s for the image
    ModuleSim sim(module);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(sim.linkAs("COM1")); // the lowest number: selected at start

    QProcess tool;
    tool.setWorkingDirectory(work.path());
    tool.setProcessEnvironment(tool_environment());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    {
        std::unique_ptr<IgnoredSignal> ignored(hangup_ignored ? new IgnoredSignal(SIGHUP) : nullptr);
        tool.start(QStringLiteral(AUTOSTART_TOOL), QStringList());
        QVERIFY(tool.waitForStarted(5000));
    }
    const ProcessHandle handle(tool.processId());
    QVERIFY(handle.isValid());
    const auto output = [&tool] { return QString::fromLocal8Bit(tool.readAll()); };

    QTRY_VERIFY2_WITH_TIMEOUT(acked_blocks(sim) >= 20, qPrintable(output()), 30000);
    if (hangup_ignored) {
        QCOMPARE(handle.send(SIGHUP), 0);
        const int acked = acked_blocks(sim);
        QTRY_VERIFY_WITH_TIMEOUT(acked_blocks(sim) >= acked + 20 || tool.state() != QProcess::Running, 10000);
        QCOMPARE(tool.state(), QProcess::Running); // still sending
        QVERIFY(cancels(sim).isEmpty());
    }

    const qint64 signalled_us = monotonic_us();
    QCOMPARE(handle.send(signal), 0);
    int sent = 1;
    if (repeated) {
        // Waiting a millisecond for the end also takes the child's output,
        // which would otherwise fill the pipe and hold the child up.
        int failure = 0;
        QElapsedTimer limit;
        limit.start();
        while (!limit.hasExpired(10000)) {
            tool.waitForFinished(1);
            failure = handle.send(signal);
            if (failure != 0)
                break;
            ++sent;
        }
        QCOMPARE(failure, ESRCH); // sent until the process had been reaped
    }
    const bool finished = tool.state() == QProcess::NotRunning || tool.waitForFinished(10000);
    const qint64 reaped_ms = (monotonic_us() - signalled_us) / 1000;
    const QString text = output();
    QVERIFY2(finished, qPrintable(text));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);

    const qint64 returned_us = main_returned_us(text);
    QVERIFY2(returned_us > 0, qPrintable(text));
    const qint64 end_ms = (returned_us - signalled_us) / 1000;
    qInfo("main returned %lld ms after the first signal, process seen ended after %lld ms, %d signals sent",
          end_ms, reaped_ms, sent);
    QVERIFY2(end_ms < end_limit_ms, qPrintable(QString::number(end_ms)));
    QVERIFY2(!text.contains(QLatin1String("QThread")), qPrintable(text));

    QVERIFY(sim.waitForEvent(XmodemEvent::SenderCancelled, 5000));
    QCOMPARE(cancels(sim), QList<int>({ 3 }));
    for (const QByteArray &command : sim.transcript()) {
        QVERIFY2(!command.startsWith("fe ") && !command.startsWith("fw ") && !command.startsWith("r "),
                 command.constData());
    }
}

// The test build sends itself SIGTERM from inside the application object's
// constructor, before the window is built: the program starts, takes the
// signal once its event loop runs, and ends in order.
void SignalsTest::stop_during_start()
{
    TemporaryConfigHome home; // no ports listed
    QTemporaryDir work;       // for the config.ini that a press of "开始" writes
    QVERIFY(work.isValid());

    QProcess tool;
    tool.setWorkingDirectory(work.path());
    QProcessEnvironment environment = tool_environment();
    environment.insert(QStringLiteral("T7T9_AUTOSTART_SIGTERM_AT_START"), QStringLiteral("1"));
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(AUTOSTART_TOOL), QStringList());
    QVERIFY(tool.waitForStarted(5000));

    const bool finished = tool.waitForFinished(30000);
    const QString text = QString::fromLocal8Bit(tool.readAll());
    QVERIFY2(finished, qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("SIGTERM at start")), qPrintable(text));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(main_returned_us(text) > 0, qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("QThread")), qPrintable(text));
}

// The program's output goes into a pipe whose reader closes after the first
// press (a pager that was quit). Every later debug line fails to be
// written, and the run goes on: the download ends with the reboot command,
// the window stays, and closing it exits with 0.
void SignalsTest::closed_output_pipe()
{
    TemporaryConfigHome home;
    QTemporaryDir work;
    const QByteArray content = test_image(8 * 1024);
    QVERIFY(prepare_work(work, content));

    // Silent until the reader has gone, so that the download comes after.
    ModuleConfig module;
    module.startIntervalMs = 20;
    module.silent = true;
    ModuleSim sim(module);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(sim.linkAs("COM1"));

    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    PipedProcess tool(ends[1]);
    tool.setWorkingDirectory(work.path());
    tool.setProcessEnvironment(tool_environment());
    tool.start(QStringLiteral(AUTOSTART_TOOL), QStringList());
    const bool started = tool.waitForStarted(5000);
    ::close(ends[1]);
    QVERIFY(started);
    const ProcessHandle handle(tool.processId());
    QVERIFY(handle.isValid());

    const bool pressed = read_until(ends[0], "save configs..", 30000);
    ::close(ends[0]);
    QVERIFY(pressed);
    module.silent = false;
    sim.setConfig(module);

    QElapsedTimer limit;
    limit.start();
    while (!sim.transcript().contains("r 0\r\n") && !limit.hasExpired(60000)) {
        if (tool.waitForFinished(10))
            break;
    }
    QVERIFY2(tool.state() == QProcess::Running,
             qPrintable(QStringLiteral("ended: status %1, code %2").arg(tool.exitStatus()).arg(tool.exitCode())));
    QVERIFY(sim.transcript().contains("r 0\r\n"));
    QCOMPARE(sim.flash(0x20000, content.size()), content);

    QCOMPARE(handle.send(SIGTERM), 0);
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
}

QTEST_GUILESS_MAIN(SignalsTest)
#include "tst_signals.moc"
