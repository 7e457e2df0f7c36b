/*
 * Calls the dialog's display slots directly, with no module and no run behind them, and checks
 * what the window then shows: the status text and its style, the progress bar, the start button,
 * the MAC fields and the log. Each row of display() is a script of slot calls, so the order of the
 * engine's reports is the thing under test. The last tests check the order of Dialog's own signals
 * and slots in its meta-object, and that the open request gives false once nothing is connected to
 * it. init() and cleanup() give each test function its own Workplace.
 */
#include "dialog_harness.h"

#include <QtTest>

// What the engine's reports do to the window. Each row is a sequence of
// calls of the display slots, written as "slot|argument|argument".
class DialogDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void display_data();
    void display();
    void log_lines_are_appended();
    void signals_and_slots_in_order();
    void open_request_without_engine_is_refused();

private:
    // Made in init() and deleted in cleanup(), so it lives for exactly one test function and is
    // null between them.
    Workplace *place = nullptr;
};

void DialogDisplayTest::init()
{
    place = new Workplace;
}

void DialogDisplayTest::cleanup()
{
    delete place;
    place = nullptr;
}

void DialogDisplayTest::display_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("green");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("closes");
    QTest::addColumn<QString>("status_at_close");
    QTest::addColumn<QString>("ap");
    QTest::addColumn<QString>("sta");

    // Columns a row does not touch keep the start values, as the rows that only fill the MAC
    // fields show: "就绪" in green, a bar at 0 of 100, the button enabled, and no close.
    QTest::newRow("green then red")
            << QStringList { "info|1|A", "info|0|B" }
            << "B" << false << 0 << 100 << true << 0 << "" << "" << "";
    QTest::newRow("red then green")
            << QStringList { "info|0|A", "info|1|B" }
            << "B" << true << 0 << 100 << true << 0 << "" << "" << "";
    QTest::newRow("button off and on")
            << QStringList { "show|0", "show|1" }
            << "就绪" << true << 0 << 100 << true << 0 << "" << "" << "";
    QTest::newRow("progress of an image")
            << QStringList { "max|1000", "value|300" }
            << "就绪" << true << 300 << 1000 << true << 0 << "" << "" << "";
    // After done(true) the bar reads 1 of 1, whatever it showed before, so a finished run looks
    // full even when the transfer stopped at 300 of 1000. After done(false) the bar keeps 300 of
    // 1000. Both rows log "close serial port" once.
    QTest::newRow("successful run fills the bar")
            << QStringList { "show|0", "max|1000", "value|300", "done|1" }
            << "就绪" << true << 1 << 1 << true << 1 << "就绪" << "" << "";
    QTest::newRow("failed run keeps the bar")
            << QStringList { "show|0", "max|1000", "value|300", "done|0" }
            << "就绪" << true << 300 << 1000 << true << 1 << "就绪" << "" << "";
    // mac_done(true) alone closes nothing and leaves the button disabled, because the run goes on.
    // mac_done(false) closes the port while the status still reads "MAC读取中", and only then sets
    // the failure text in red.
    QTest::newRow("MAC read, run goes on")
            << QStringList { "show|0", "info|1|MAC读取中", "mac_done|1" }
            << "MAC获取成功" << true << 0 << 100 << false << 0 << "" << "" << "";
    QTest::newRow("MAC read failed")
            << QStringList { "show|0", "info|1|MAC读取中", "mac_done|0" }
            << "MAC获取失败" << false << 0 << 100 << true << 1 << "MAC读取中" << "" << "";
    // After mac_done(true), done(false) changes neither the status text nor its green, and the bar
    // stays at 0 of 1.
    QTest::newRow("MAC-only run")
            << QStringList { "show|0", "max|1", "value|0", "mac_done|1", "done|0" }
            << "MAC获取成功" << true << 0 << 1 << true << 1 << "MAC获取成功" << "" << "";
    QTest::newRow("MAC texts")
            << QStringList { "mac|AA:BB:CC:DD:EE:F0|AA:BB:CC:DD:EE:F1" }
            << "就绪" << true << 0 << 100 << true << 0 << ""
            << "AA:BB:CC:DD:EE:F0" << "AA:BB:CC:DD:EE:F1";
    QTest::newRow("empty MAC texts empty the fields")
            << QStringList { "mac|AA:BB:CC:DD:EE:F0|AA:BB:CC:DD:EE:F1", "mac||" }
            << "就绪" << true << 0 << 100 << true << 0 << "" << "" << "";
}

void DialogDisplayTest::display()
{
    QFETCH(QStringList, calls);

    TestDialog dialog;
    DialogWidgets w(&dialog);

    // The engine's close routine reports on the log directly; remember what
    // the status line showed at that moment.
    QStringList status_at_close;
    // Catches the close report as it is logged, so the status read here is the one shown before
    // any later change of the text.
    connect(dialog.engine(), &MPThread::ui_debug, &dialog, [&](const QString &line) {
        if (line == QLatin1String("close serial port"))
            status_at_close << w.status->text();
    });

    for (const QString &call : calls) {
        // "mac||" splits into three parts, the last two empty, so part.at(2) still exists. A slot
        // name the script does not know fails the row.
        const QStringList part = call.split(QLatin1Char('|'));
        const QString &slot = part.at(0);
        if (slot == QLatin1String("info"))
            dialog.set_main_info(part.at(2), part.at(1) == QLatin1String("1"));
        else if (slot == QLatin1String("show"))
            dialog.burn_show(part.at(1) == QLatin1String("1"));
        else if (slot == QLatin1String("max"))
            dialog.ui_set_progress_max(part.at(1).toInt());
        else if (slot == QLatin1String("value"))
            dialog.ui_set_progress(part.at(1).toInt());
        else if (slot == QLatin1String("done"))
            dialog.burn_done(part.at(1) == QLatin1String("1"));
        else if (slot == QLatin1String("mac_done"))
            dialog.mac_done(part.at(1) == QLatin1String("1"));
        else if (slot == QLatin1String("mac"))
            dialog.ui_set_mac_text(part.at(1), part.at(2));
        else
            QFAIL(qPrintable(call));
    }

    QTEST(w.status->text(), "status");
    QFETCH(bool, green);
    QCOMPARE(w.status->styleSheet(), green ? green_style() : red_style());
    QTEST(w.xmodem_progress->value(), "value");
    QTEST(w.xmodem_progress->maximum(), "maximum");
    QCOMPARE(w.xmodem_progress->minimum(), 0);
    QTEST(w.burn->isEnabled(), "enabled");
    QTEST(w.log_lines().count(QStringLiteral("close serial port")), "closes");
    // value(0) gives an empty string when nothing was closed, which matches the rows that expect
    // "".
    QTEST(status_at_close.value(0), "status_at_close");
    QTEST(w.ap_mac->text(), "ap");
    QTEST(w.sta_mac->text(), "sta");
}

void DialogDisplayTest::log_lines_are_appended()
{
    TestDialog dialog;
    DialogWidgets w(&dialog);
    // Lines logged while the dialog starts, such as the port list, are counted first so that they
    // are left out of the comparison.
    const int before = w.log_lines().size();
    dialog.ui_debug(QStringLiteral("first"));
    dialog.ui_debug(QStringLiteral("second line"));
    QCOMPARE(w.log_lines().mid(before), QStringList({ "first", "second line" }));
}

// The order is the one the engine's connections and the form's connection
// by name rely on: three signals, the three button slots, then the display.
void DialogDisplayTest::signals_and_slots_in_order()
{
    const QMetaObject &meta = Dialog::staticMetaObject;
    QCOMPARE(meta.className(), "Dialog");
    QCOMPARE(meta.superClass(), &QDialog::staticMetaObject);

    QStringList methods;
    // Starting at methodOffset() leaves out what QDialog declares, so only Dialog's own methods
    // are listed, in their index order.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // Whatever is not a signal is written as "slot" and whatever is not public as "private",
        // so a protected method would also read "private".
        const char *kind = m.methodType() == QMetaMethod::Signal ? "signal" : "slot";
        const char *access = m.access() == QMetaMethod::Public ? "public" : "private";
        methods << QStringLiteral("%1 %2 %3 %4")
                           .arg(kind, access, m.typeName(), QString::fromLatin1(m.methodSignature()));
    }
    QCOMPARE(methods, QStringList({
        "signal public void __start_flash(flash_parameter,bool)",
        "signal public void thread_close_serial_port()",
        "signal public bool thread_open_serial_port(QString,QString)",
        "slot private void on_choose_fw_clicked()",
        "slot private void on_burn_clicked()",
        "slot private void on_choose_fs_clicked()",
        "slot public void ui_set_progress(int)",
        "slot public void ui_set_progress_max(int)",
        "slot public void set_main_info(QString,bool)",
        "slot public void ui_debug(QString)",
        "slot public void burn_done(bool)",
        "slot public void burn_show(bool)",
        "slot public void mac_done(bool)",
        "slot public void ui_set_mac_text(QString,QString)",
    }));
}

// With nothing to answer it, the open request gives false.
void DialogDisplayTest::open_request_without_engine_is_refused()
{
    TestDialog dialog;
    // With no receiver left, emitting a signal that returns a value gives a default-constructed
    // bool, which is false.
    disconnect(&dialog, &Dialog::thread_open_serial_port, nullptr, nullptr);
    QVERIFY(!dialog.thread_open_serial_port(QStringLiteral("x (COM1)"), QStringLiteral("MAC查询")));
}

QTEST_MAIN(DialogDisplayTest)
#include "tst_dialog_display.moc"
