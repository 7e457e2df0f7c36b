// The stand-alone imitation: it prints its terminal's path, answers there
// and through its COM link, and stops cleanly on a signal.

#include "commap.h"
#include "qextserialenumerator.h"
#include "rawport.h"

#include <QtTest>

#include <csignal>

class TestExecutable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runAndStop_data();
    void runAndStop();

private:
    // Temporary folder that XDG_CONFIG_HOME points to for this process and any process it starts;
    // QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir configHome;
};

void TestExecutable::initTestCase()
{
    QVERIFY(configHome.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
}

void TestExecutable::runAndStop_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("com");
    QTest::addColumn<QByteArray>("staReply");

    // The linked row also runs the firmware-only variant, so its STA answer carries the lower-case
    // "mac:" prefix; the unlinked row runs the default variant and gets "MAC:".
    QTest::newRow("linked, SIGTERM, firmware only") << int(SIGTERM) << "COM7"
            << QByteArray("mac:AA:BB:CC:DD:EE:F1\r\nOK\r\n");
    QTest::newRow("not linked, SIGINT") << int(SIGINT) << QString()
            << QByteArray("MAC:AA:BB:CC:DD:EE:F1\r\nOK\r\n");
}

void TestExecutable::runAndStop()
{
    QFETCH(int, signal);
    QFETCH(QString, com);
    QFETCH(QByteArray, staReply);

    QStringList arguments{"--interval", "50"};
    if (!com.isEmpty())
        arguments << "--com" << com << "--fw-only";
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(SIM_EXECUTABLE), arguments);
    QVERIFY(process.waitForStarted(5000));
    // The program's first output line is the terminal path, so reading waits until a whole line is
    // there.
    while (!process.canReadLine())
        QVERIFY(process.waitForReadyRead(5000));
    const QString path = QString::fromLocal8Bit(process.readLine()).trimmed();
    QVERIFY2(path.startsWith("/dev/"), qPrintable(path));

    QString portName = path;
    if (!com.isEmpty()) {
        // With --com the port is opened through the link in the ComMap folder, whose target must
        // be the printed path. Enumeration runs before ComMap::resolve, in the same order that
        // comMapLink uses.
        portName = ComMap::folder() + '/' + com;
        QCOMPARE(QFileInfo(portName).symLinkTarget(), path);
        QextSerialEnumerator::getPorts();
        QCOMPARE(ComMap::resolve(com), path);
    }
    {
        // The inner scope closes the port before the signal is sent.
        RawPort port(portName);
        QVERIFY(port.isOpen());
        const QByteArray apReply = "mac:AA:BB:CC:DD:EE:F0\r\nOK\r\n";
        port.write("mac 0\r");
        QCOMPARE(port.read(apReply.size(), 2000), apReply);
        port.write("mac 1\r");
        QCOMPARE(port.read(staReply.size(), 2000), staReply);
    }

    // The signal goes straight to the child. It must then exit normally with code 0 and, when
    // linked, remove its COM link.
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    if (!com.isEmpty())
        QVERIFY(!QFileInfo(portName).isSymLink());
}

QTEST_GUILESS_MAIN(TestExecutable)
#include "tst_executable.moc"
