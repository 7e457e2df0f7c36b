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
    QTest::newRow("search is case-sensitive") << "Communications Port (COM1)" << "COM1";
    QTest::newRow("two digits") << "USB Serial Device (COM12)" << "COM12";
    QTest::newRow("bare one digit") << "COM7" << "COM7";
    QTest::newRow("bare two digits") << "COM12" << "COM12";
    QTest::newRow("three digits kept whole") << "Serial Port (COM123)" << "COM123";
    QTest::newRow("four digits kept whole") << "COM1234" << "COM1234";
    QTest::newRow("no COM, cut from the start") << "ttyUSB0" << "ttyUS";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("short without COM") << "ab" << "ab";
    QTest::newRow("COM without number") << "COMx)" << "COMx";
}

void PortNameTest::cut()
{
    QFETCH(QString, listed);
    QFETCH(QString, name);
    QCOMPARE(port_name_from_listing(listed), name);
}

QTEST_GUILESS_MAIN(PortNameTest)
#include "tst_port_name.moc"
