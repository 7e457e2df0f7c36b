#include "dialog_harness.h"
#include "modulesim.h"

#include <QtTest>

// Closing the window while a run is under way ends the program at once, as
// main() does it: the event loop returns, then the dialog is destroyed.
class DialogCloseTest : public QObject
{
    Q_OBJECT

private slots:
    void close_during_run_data();
    void close_during_run();
};

namespace {

QMutex message_mutex;
QStringList messages;

void record_message(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QMutexLocker locker(&message_mutex);
    messages << text;
}

int acked_blocks(const ModuleSim &sim)
{
    int count = 0;
    for (const XmodemEvent &event : sim.events()) {
        if (event.type == XmodemEvent::BlockAcked)
            ++count;
    }
    return count;
}

} // namespace

void DialogCloseTest::close_during_run_data()
{
    QTest::addColumn<QString>("moment");

    QTest::newRow("blocks on their way") << "transfer";
    QTest::newRow("waiting for the start character") << "no start";
    QTest::newRow("waiting for a module that has gone") << "unplugged";
}

void DialogCloseTest::close_during_run()
{
    QFETCH(QString, moment);
    Workplace place;

    QByteArray image(100 * 1024, '\x5a');
    QFile file(place.file("fw.img"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();

    ModuleConfig config;
    config.startIntervalMs = 20;
    if (moment == QLatin1String("transfer"))
        config.baudRate = ModuleConfig::LineBaud;
    else if (moment == QLatin1String("no start"))
        config.startFault = ModuleConfig::NoStart;
    else
        config.unplugAtPacket = 5;
    ModuleSim sim(config);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(sim.linkAs("COM7"));

    DebugCapture debug;
    auto *dialog = new TestDialog;
    QVERIFY(wait_for_worker(debug));
    DialogWidgets w(dialog);
    const int port = w.setting_port->findText(QStringLiteral(" (COM7)"), Qt::MatchEndsWith);
    QVERIFY(port >= 0);
    w.setting_port->setCurrentIndex(port);
    w.path_fw->setText(place.file("fw.img"));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    QTest::mouseClick(w.burn, Qt::LeftButton);
    if (moment == QLatin1String("transfer"))
        QTRY_VERIFY_WITH_TIMEOUT(acked_blocks(sim) >= 20, 10000);
    else if (moment == QLatin1String("no start"))
        QTRY_VERIFY_WITH_TIMEOUT(sim.transcript().contains("xr\r"), 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(sim.isUnplugged(), 10000);
    QTest::qWait(50);
    QVERIFY(!w.burn->isEnabled());

    {
        QMutexLocker locker(&message_mutex);
        messages.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(record_message);

    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(0, dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
    QTimer::singleShot(5000, qApp, &QCoreApplication::quit); // in case the window stays
    QApplication::exec();
    const qint64 closed_after = timer.elapsed();
    delete dialog;
    const qint64 ended_after = timer.elapsed();

    qInstallMessageHandler(previous);
    QVERIFY2(closed_after < 1000, qPrintable(QString::number(closed_after)));
    QVERIFY2(ended_after < 1500, qPrintable(QString::number(ended_after)));
    for (const QString &message : qAsConst(messages))
        QVERIFY2(!message.contains(QLatin1String("QThread")), qPrintable(message));

    // The run was abandoned: nothing was erased or written, no reboot.
    for (const QByteArray &command : sim.transcript()) {
        QVERIFY2(!command.startsWith("fe ") && !command.startsWith("fw ") && !command.startsWith("r "),
                 command.constData());
    }
}

QTEST_MAIN(DialogCloseTest)
#include "tst_dialog_close.moc"
