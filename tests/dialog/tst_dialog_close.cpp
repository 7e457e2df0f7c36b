#include "dialog_harness.h"
#include "module_answer.h"
#include "modulesim.h"
#include "test_clock.h"
#include "test_image.h"

#include <QtTest>

#include <functional>
#include <memory>

// Closing the window while a run is under way ends the program at once, as
// main() does it: the event loop returns, then the dialog is destroyed, and
// with it the worker, whatever wait it is in.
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

    QVERIFY(write_file(place.file("fw.img"), test_image(100 * 1024)));

    ModuleConfig config;
    config.startIntervalMs = 20;
    if (moment == QLatin1String("transfer"))
        config.baudRate = ModuleConfig::LineBaud;
    else if (moment == QLatin1String("no start"))
        config.startFault = ModuleConfig::NoStart;
    else
        config.unplugOnCommand = "fe"; // the erase wait runs on after an unplug
    ModuleSim sim(config);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(sim.linkAs("COM7"));

    // The worker is held in the wait of that moment until the stop ends it:
    // closing has to end the wait in progress, however long it would last.
    // The module that goes away does so on the erase command, before the
    // engine's first poll for the verdict.
    std::function<bool(Wait)> hold_at;
    if (moment == QLatin1String("transfer"))
        hold_at = [&sim](Wait wait) {
            return wait == Wait::xmodem_answer && sim.eventCount(XmodemEvent::BlockAcked) >= 20;
        };
    else if (moment == QLatin1String("no start"))
        hold_at = [](Wait wait) { return wait == Wait::xmodem_start; };
    else
        hold_at = [](Wait wait) { return wait == Wait::erase_reply; };
    ModuleAnswer answer(&sim);
    TestClock *clock = nullptr;
    DebugCapture debug;
    std::unique_ptr<TestDialog> dialog(new TestDialog([&](MPThread *engine) {
        clock = TestClock::put_in(engine);
        answer.serve(clock, engine);
        clock->hold_at(hold_at);
    }));
    QVERIFY(wait_for_worker(debug));
    DialogWidgets w(dialog.get());
    const int port = w.setting_port->findText(QStringLiteral(" (COM7)"), Qt::MatchEndsWith);
    QVERIFY(port >= 0);
    w.setting_port->setCurrentIndex(port);
    w.path_fw->setText(place.file("fw.img"));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    QTest::mouseClick(w.burn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(clock->is_held(), 20000);
    QVERIFY(!w.burn->isEnabled());
    if (moment == QLatin1String("unplugged"))
        QVERIFY(sim.waitFor([&sim] { return sim.isUnplugged(); }, 20000));

    {
        QMutexLocker locker(&message_mutex);
        messages.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(record_message);

    // Escape closes the window and so ends the event loop; the timer is
    // there only in case the window stays.
    bool timed_out = false;
    TestDialog *shown = dialog.get();
    QTimer::singleShot(0, shown, [shown] { QTest::keyClick(shown, Qt::Key_Escape); });
    QTimer::singleShot(30000, qApp, [&timed_out] {
        timed_out = true;
        QCoreApplication::quit();
    });
    QApplication::exec();
    const bool closed = !dialog->isVisible();
    // The held wait ends only through the stop: were it not interrupted,
    // this would not return.
    dialog.reset();

    qInstallMessageHandler(previous);
    QVERIFY(!timed_out);
    QVERIFY(closed);
    for (const QString &message : qAsConst(messages))
        QVERIFY2(!message.contains(QLatin1String("QThread")), qPrintable(message));

    // The run was abandoned: nothing was erased or written, no reboot. (The
    // module that has gone vanished on its erase command, without erasing.)
    const bool erase_sent = moment == QLatin1String("unplugged");
    for (const QByteArray &command : sim.transcript()) {
        QVERIFY2((erase_sent || !command.startsWith("fe ")) && !command.startsWith("fw ") && !command.startsWith("r "),
                 command.constData());
    }
}

QTEST_MAIN(DialogCloseTest)
#include "tst_dialog_close.moc"
