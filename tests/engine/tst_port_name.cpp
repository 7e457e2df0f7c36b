/*
 * Table test of port_name_from_listing, which turns a serial-port listing into the name to open.
 * The rows show that it takes the COM name closing the listing, keeps every digit of it, and
 * ignores COM names inside the description. When that last COM has no digit, or there is no COM at
 * all, it falls back to a short cut from the start. Text shorter than that cut is returned whole.
 */
#include "port_name.h"

#include <QtTest>

class PortNameTest : public QObject
{
    Q_OBJECT

private slots:
    void cut_data();
    void cut();
};

void PortNameTest::cut_data()
{
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("name");

    QTest::newRow("one digit in parentheses") << "USB Serial Port (COM3)" << "COM3";
    // The "Com" at the start of "Communications" is not taken for "COM".
    QTest::newRow("search is case-sensitive") << "Communications Port (COM1)" << "COM1";
    QTest::newRow("two digits") << "USB Serial Device (COM12)" << "COM12";
    QTest::newRow("bare one digit") << "COM7" << "COM7";
    QTest::newRow("bare two digits") << "COM12" << "COM12";
    QTest::newRow("three digits kept whole") << "Serial Port (COM123)" << "COM123";
    QTest::newRow("four digits kept whole") << "COM1234" << "COM1234";
    // Without any COM, the first five characters are kept: ttyUSB0 gives ttyUS.
    QTest::newRow("no COM, cut from the start") << "ttyUSB0" << "ttyUS";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("short without COM") << "ab" << "ab";
    // A COM with no digit after it is cut to four characters here, which drops the closing
    // parenthesis.
    QTest::newRow("COM without number") << "COMx)" << "COMx";

    // Descriptions that hold "COM" themselves: the port is the one the
    // listing names at its end.
    QTest::newRow("another port named in the description") << "Adapter COM12 bridge (COM2)" << "COM2";
    // COM77 inside the description is skipped in favour of the COM1 at the end.
    QTest::newRow("COM and digits in a description") << "Bench-COM77 Link (COM1)" << "COM1";
    QTest::newRow("the same port named twice") << "Dual COM3 (COM3)" << "COM3";
    QTest::newRow("two digits after such a description") << "Bench-COM77 (COM12)" << "COM12";
    QTest::newRow("three digits after such a description") << "COM4 to RS485 (COM123)" << "COM123";
    QTest::newRow("COM without digit in the description") << "COMBO Serial (COM5)" << "COM5";
    QTest::newRow("only a COM without digit") << "COMBO Serial" << "COMBO";
    // The last COM has no digit, so the result is cut from the start even though COM7 came
    // earlier; the trailing space stays in.
    QTest::newRow("COM with digit, then one without") << "COM7 COMx" << "COM7 ";
}

void PortNameTest::cut()
{
    QFETCH(QString, listed);
    QFETCH(QString, name);
    QCOMPARE(port_name_from_listing(listed), name);
}

QTEST_GUILESS_MAIN(PortNameTest)
#include "tst_port_name.moc"
