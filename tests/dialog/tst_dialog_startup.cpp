/*
 * Checks the dialog as it first appears: a title that ends in the build date, its window flags and
 * icon, the application's identity and the locale codec, a green ready status, and an engine that
 * is a child of the dialog and is running. build_date_text() is checked on its own, for days with
 * one and two digits. port_list() points the serial-device roots at an empty temporary directory
 * and links pseudo-terminals under COM names, so the listed ports are only the linked ones, in
 * COM-number order.
 */
#include "builddate.h"
#include "commap.h"
#include "dialog_harness.h"

#include <QTextCodec>
#include <QtTest>

// What the window is when it first shows.
class DialogStartupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void build_date_data();
    void build_date();
    void window();
    void port_list_data();
    void port_list();

private:
    Workplace *place = nullptr;
};

void DialogStartupTest::init()
{
    place = new Workplace;
}

void DialogStartupTest::cleanup()
{
    // Called with no arguments after each test, before the Workplace goes, so that the empty roots
    // port_list() sets are not kept.
    ComMap::setSystemRoots();
    delete place;
    place = nullptr;
}

void DialogStartupTest::build_date_data()
{
    QTest::addColumn<QString>("compiler_date");
    QTest::addColumn<QString>("shown");

    // The compiler pads a day below 10 with a second space, and the shown text drops it: "Dec  3
    // 2026" becomes "Dec 3 2026".
    QTest::newRow("day below 10") << "Dec  3 2026" << "Dec 3 2026";
    QTest::newRow("first of the year") << "Jan  1 2000" << "Jan 1 2000";
    QTest::newRow("two-digit day") << "Nov 14 2018" << "Nov 14 2018";
}

void DialogStartupTest::build_date()
{
    QFETCH(QString, compiler_date);
    QTEST(build_date_text(compiler_date), "shown");
}

void DialogStartupTest::window()
{
    TestDialog dialog;
    DialogWidgets w(&dialog);

    const QString prefix = QStringLiteral("Korvane T7T9 Download Tool V2.6 ");
    QVERIFY(dialog.windowTitle().startsWith(prefix));
    // The rest of the title must be a build date: a capitalised three-letter month, a day with no
    // leading zero or padding, and a four-digit year.
    const QString date = dialog.windowTitle().mid(prefix.size());
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}$")).match(date).hasMatch(),
             qPrintable(date));

    QVERIFY(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(!dialog.windowIcon().isNull());

    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Korvane"));
    QCOMPARE(QCoreApplication::organizationDomain(), QStringLiteral("korvane.com"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Korvane T7T9 Download Tool"));
    QCOMPARE(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));

    QCOMPARE(w.status->text(), QStringLiteral("就绪"));
    QCOMPARE(w.status->styleSheet(), green_style());
    QVERIFY(w.burn->isEnabled());

    MPThread *engine = dialog.engine();
    QVERIFY(engine);
    QCOMPARE(engine->parent(), &dialog);
    QCOMPARE(engine->thread(), QThread::currentThread());
    // The worker may start only after the constructor returns, so the check is retried until it
    // runs.
    QTRY_VERIFY(engine->isRunning());
}

void DialogStartupTest::port_list_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("listed"); // COM names in the listed order

    QTest::newRow("no port") << QStringList() << QStringList();
    QTest::newRow("ordered by number")
            << QStringList { "COM10", "COM2", "COM1" } << QStringList { "COM1", "COM2", "COM10" };
}

// The machine's own serial devices are left out, so that only the linked
// ports are listed.
void DialogStartupTest::port_list()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, listed);
    QTemporaryDir no_devices;
    // Both roots lie inside an empty directory and do not exist, so the machine's own devices
    // cannot appear in the list.
    ComMap::setSystemRoots(no_devices.filePath("sys"), no_devices.filePath("dev"));

    QList<QSharedPointer<PtyPair>> ptys;
    for (const QString &name : links) {
        // The shared pointers keep each pseudo-terminal, and so its link, alive until the dialog
        // has listed them.
        ptys << QSharedPointer<PtyPair>::create();
        QVERIFY(ptys.last()->link_as(name));
    }

    TestDialog dialog;
    DialogWidgets w(&dialog);

    // Group 1 takes the whole name and group 2 its number, e.g. "COM10" and "10".
    const QRegularExpression com_name(QStringLiteral(" \\((COM([0-9]+))\\)$"));
    QStringList port_lines;
    QStringList linked;
    int previous_number = 0;
    for (int i = 0; i < w.setting_port->count(); ++i) {
        const QString item = w.setting_port->itemText(i);
        const QRegularExpressionMatch match = com_name.match(item);
        QVERIFY2(match.hasMatch(), qPrintable(item));
        // Numbers must rise strictly: COM1, COM2, COM10 passes, while the text order, in which
        // "COM10" comes before "COM2", would fail.
        QVERIFY2(match.captured(2).toInt() > previous_number, qPrintable(item));
        previous_number = match.captured(2).toInt();
        if (links.contains(match.captured(1)))
            linked << match.captured(1);
        // Each listed port must also be logged with ">>>>" in front, and nothing else may be
        // logged at start.
        port_lines << QStringLiteral(">>>>") + item;
    }
    QCOMPARE(linked, listed);
    QCOMPARE(w.setting_port->count(), listed.size());
    // The first port is selected, and with an empty list the index is -1.
    QCOMPARE(w.setting_port->currentIndex(), w.setting_port->count() > 0 ? 0 : -1);
    QCOMPARE(w.log_lines(), port_lines);
}

QTEST_MAIN(DialogStartupTest)
#include "tst_dialog_startup.moc"
