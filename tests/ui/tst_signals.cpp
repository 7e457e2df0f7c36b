// SIGTERM, SIGINT and SIGHUP end the program as closing its window does:
// the engine stops in order (a transfer in progress is cancelled with three
// CAN) and the process exits with 0 soon after the signal. The program runs
// as a child process, against the module imitation on a pseudo-terminal.
//
// The program's end is taken as the moment its main has returned (the test
// build writes it out): on a machine loaded several times over, the system
// alone may take most of a second more to tear the process down and to
// let this test see it.

#include "modulesim.h"
#include "test_paths.h"

#include <QtTest>

#include <csignal>
#include <ctime>
#include <sys/types.h>

class SignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void stop_during_transfer_data();
    void stop_during_transfer();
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

} // namespace

void SignalsTest::stop_during_transfer_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("hangup_ignored"); // started with SIGHUP ignored, as under nohup

    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM after an ignored SIGHUP") << int(SIGTERM) << true;
}

void SignalsTest::stop_during_transfer()
{
    QFETCH(int, signal);
    QFETCH(bool, hangup_ignored);

    TemporaryConfigHome home;
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QFile image(work.filePath("fw.img"));
    QVERIFY(image.open(QIODevice::WriteOnly));
    QVERIFY(image.write(QByteArray(100 * 1024, '\x5a')) == 100 * 1024);
    image.close();
    QFile config(work.filePath("config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[General]\nfw.img_path=" + QFile::encodeName(image.fileName()) + "\nfs.img_path=\n");
    config.close();

    ModuleConfig module;
    module.startIntervalMs = 20;
    module.baudRate = ModuleConfig::LineBaud; // about 2 s for the image
    ModuleSim sim(module);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(sim.linkAs("COM1")); // the lowest number: selected at start

    QProcess tool;
    tool.setWorkingDirectory(work.path());
    // Under the sanitizers, LeakSanitizer's scan at exit alone takes 0.3 to
    // 0.6 s. It is no part of the program's stop, and the dialog tests look
    // for leaks of the dialog and its engine in their own process.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    {
        std::unique_ptr<IgnoredSignal> ignored(hangup_ignored ? new IgnoredSignal(SIGHUP) : nullptr);
        tool.start(QStringLiteral(AUTOSTART_TOOL), QStringList());
        QVERIFY(tool.waitForStarted(5000));
    }
    const auto output = [&tool] { return QString::fromLocal8Bit(tool.readAll()); };

    QTRY_VERIFY2_WITH_TIMEOUT(acked_blocks(sim) >= 20, qPrintable(output()), 30000);
    if (hangup_ignored) {
        QCOMPARE(::kill(tool.processId(), SIGHUP), 0);
        const int acked = acked_blocks(sim);
        QTRY_VERIFY_WITH_TIMEOUT(acked_blocks(sim) >= acked + 20 || tool.state() != QProcess::Running, 10000);
        QCOMPARE(tool.state(), QProcess::Running); // still sending
        QVERIFY(cancels(sim).isEmpty());
    }

    const qint64 signalled_us = monotonic_us();
    QCOMPARE(::kill(tool.processId(), signal), 0);
    const bool finished = tool.waitForFinished(10000);
    const qint64 reaped_ms = (monotonic_us() - signalled_us) / 1000;
    const QString text = output();
    QVERIFY2(finished, qPrintable(text));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);

    const qint64 returned_us = main_returned_us(text);
    QVERIFY2(returned_us > 0, qPrintable(text));
    const qint64 end_ms = (returned_us - signalled_us) / 1000;
    qInfo("main returned %lld ms after the signal, process seen ended after %lld ms", end_ms, reaped_ms);
    QVERIFY2(end_ms < end_limit_ms, qPrintable(QString::number(end_ms)));
    QVERIFY2(!text.contains(QLatin1String("QThread")), qPrintable(text));

    QVERIFY(sim.waitForEvent(XmodemEvent::SenderCancelled, 5000));
    QCOMPARE(cancels(sim), QList<int>({ 3 }));
    for (const QByteArray &command : sim.transcript()) {
        QVERIFY2(!command.startsWith("fe ") && !command.startsWith("fw ") && !command.startsWith("r "),
                 command.constData());
    }
}

QTEST_GUILESS_MAIN(SignalsTest)
#include "tst_signals.moc"
