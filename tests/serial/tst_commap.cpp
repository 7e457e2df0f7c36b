#include "commap.h"
#include "qextserialenumerator.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class ComMapTest : public QObject
{
    Q_OBJECT

private slots:
    void linksResolve();
    void numbering_data();
    void numbering();
    void portsListedInNumberOrder();
};

void ComMapTest::linksResolve()
{
    TemporaryConfigHome home;
    const QString folder = ComMap::folder();
    QVERIFY(QDir().mkpath(folder));
    QTemporaryDir devices;
    QFile target(devices.filePath("dev7"));
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.close();

    QVERIFY(QFile::link(target.fileName(), folder + "/COM7"));
    QVERIFY(QFile::link(devices.filePath("gone"), folder + "/COM8")); // target gone
    QVERIFY(QFile::link(target.fileName(), folder + "/com9"));        // not a COM name
    QVERIFY(QFile::link(target.fileName(), folder + "/COM07"));       // not a COM name

    QCOMPARE(ComMap::resolve("COM7"), target.fileName());
    QCOMPARE(ComMap::resolve("COM8"), QString());
    QCOMPARE(ComMap::resolve("COM9"), QString());
    QCOMPARE(ComMap::resolve(""), QString());
    QCOMPARE(ComMap::resolve("COM"), QString());

    const QList<ComMapEntry> links = ComMap::links(folder);
    QCOMPARE(links.size(), 2);
    QCOMPARE(links.at(0).number, 7);
    QVERIFY(links.at(0).present);
    QCOMPARE(links.at(1).number, 8);
    QVERIFY(!links.at(1).present);
}

// Links are given as "n=path" ("n=path!" when the target is gone), devices
// as "path" or "path|description"; the expected map as "n=path|description"
// in order.
void ComMapTest::numbering_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("devices only, families in order")
            << QStringList()
            << QStringList { "/dev/ttyACM0", "/dev/ttyUSB1|FT232R", "/dev/ttyUSB0", "/dev/ttyS0|Serial" }
            << QStringList { "1=/dev/ttyS0|Serial", "2=/dev/ttyUSB0|ttyUSB0",
                             "3=/dev/ttyUSB1|FT232R", "4=/dev/ttyACM0|ttyACM0" };
    QTest::newRow("links claim their numbers first")
            << QStringList { "2=/tmp/a", "10=/tmp/b" }
            << QStringList { "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2" }
            << QStringList { "1=/dev/ttyUSB0|ttyUSB0", "2=/tmp/a|a", "3=/dev/ttyUSB1|ttyUSB1",
                             "4=/dev/ttyUSB2|ttyUSB2", "10=/tmp/b|b" };
    QTest::newRow("device numbers by value")
            << QStringList()
            << QStringList { "/dev/ttyUSB10", "/dev/ttyUSB2" }
            << QStringList { "1=/dev/ttyUSB2|ttyUSB2", "2=/dev/ttyUSB10|ttyUSB10" };
    QTest::newRow("a linked device is not numbered twice")
            << QStringList { "5=/dev/ttyUSB0" }
            << QStringList { "/dev/ttyUSB0|Cable" }
            << QStringList { "5=/dev/ttyUSB0|Cable" };
    QTest::newRow("a link whose target is gone keeps its number")
            << QStringList { "1=/dev/pts/99!" }
            << QStringList { "/dev/ttyS0" }
            << QStringList { "2=/dev/ttyS0|ttyS0" };
}

void ComMapTest::numbering()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, devices);
    QFETCH(QStringList, expected);

    QList<ComMapEntry> linkEntries;
    for (const QString &text : links) {
        ComMapEntry entry;
        entry.number = text.section('=', 0, 0).toInt();
        entry.path = text.section('=', 1);
        if (entry.path.endsWith('!')) {
            entry.path.chop(1);
            entry.present = false;
        }
        linkEntries.append(entry);
    }
    QList<ComMapDevice> deviceList;
    for (const QString &text : devices) {
        ComMapDevice device;
        device.path = text.section('|', 0, 0);
        device.description = text.section('|', 1);
        deviceList.append(device);
    }

    QStringList actual;
    for (const ComMapEntry &entry : ComMap::assign(linkEntries, deviceList))
        actual << QString("%1=%2|%3").arg(entry.number).arg(entry.path, entry.description);
    QCOMPARE(actual, expected);
}

void ComMapTest::portsListedInNumberOrder()
{
    TemporaryConfigHome home;
    PtyPair one, two, ten;
    QVERIFY(one.isValid() && two.isValid() && ten.isValid());
    QVERIFY(ten.link_as("COM10"));
    QVERIFY(two.link_as("COM2"));
    QVERIFY(one.link_as("COM1"));

    // Devices of this machine, if any, take numbers from 3 on.
    QStringList linked;
    for (const QextPortInfo &info : QextSerialEnumerator::getPorts()) {
        if (info.physName.startsWith("/dev/pts/"))
            linked << info.friendName;
    }
    const QString pts = "/dev/pts/";
    QCOMPARE(linked, QStringList({ one.slave_path().mid(pts.size()) + " (COM1)",
                                   two.slave_path().mid(pts.size()) + " (COM2)",
                                   ten.slave_path().mid(pts.size()) + " (COM10)" }));
}

QTEST_GUILESS_MAIN(ComMapTest)
#include "tst_commap.moc"
