#include "commap.h"
#include "qextserialenumerator.h"
#include "qextserialport.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QSharedPointer>
#include <QtTest>

namespace {

// The devices that the map sees, set by the test.
QList<ComMapDevice> present_devices;

QList<ComMapDevice> list_present()
{
    return present_devices;
}

} // namespace

class ComMapTest : public QObject
{
    Q_OBJECT

private slots:
    void linksResolve();
    void numbering_data();
    void numbering();
    void portsListedInNumberOrder();
    void listedNameKeepsItsDevice_data();
    void listedNameKeepsItsDevice();
    void listedLinkFollowsItsLink();
    void identity_data();
    void identity();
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

// Three adapters A, B and C: pseudo-terminals behind device files named as
// USB adapters are. The list is read with A as ttyUSB0 (COM1) and B as
// ttyUSB1 (COM2); then the devices change, and the names are opened.
// Devices are given as "file>adapter" (adapter A, B or C, or "-" for none),
// the expected openings as the adapter each name reaches, "-" for a failed
// open.
void ComMapTest::listedNameKeepsItsDevice_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("com1");
    QTest::addColumn<QString>("com2");

    QTest::newRow("as listed") << QStringList { "ttyUSB0>A", "ttyUSB1>B" } << "A" << "B";
    QTest::newRow("first adapter unplugged") << QStringList { "ttyUSB1>B" } << "-" << "B";
    QTest::newRow("both unplugged") << QStringList() << "-" << "-";
    QTest::newRow("first adapter back as another file")
            << QStringList { "ttyUSB2>A", "ttyUSB1>B" } << "A" << "B";
    QTest::newRow("adapters swapped their files")
            << QStringList { "ttyUSB0>B", "ttyUSB1>A" } << "A" << "B";
    QTest::newRow("another adapter in the first one's place")
            << QStringList { "ttyUSB0>C", "ttyUSB1>B" } << "-" << "B";
    QTest::newRow("first adapter there twice") << QStringList { "ttyUSB0>A", "ttyUSB3>A" } << "-" << "-";
}

void ComMapTest::listedNameKeepsItsDevice()
{
    QFETCH(QStringList, devices);
    TemporaryConfigHome home;
    QTemporaryDir dev;
    QMap<QString, QSharedPointer<PtyPair>> adapters;
    for (const QString name : { "A", "B", "C" }) {
        adapters.insert(name, QSharedPointer<PtyPair>::create());
        QVERIFY(adapters.value(name)->isValid());
    }
    // A device file of the given name leading to the adapter's terminal.
    const auto plug = [&](const QString &file, const QString &adapter) {
        QFile::remove(dev.filePath(file));
        QVERIFY(QFile::link(adapters.value(adapter)->slave_path(), dev.filePath(file)));
        present_devices.append({ dev.filePath(file), QString(), "usb-adapter-" + adapter });
    };
    ComMap::setDeviceLister(list_present);
    present_devices.clear();
    plug("ttyUSB0", "A");
    plug("ttyUSB1", "B");

    const QList<QextPortInfo> ports = QextSerialEnumerator::getPorts();
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports.at(0).friendName, QString("ttyUSB0 (COM1)"));
    QCOMPARE(ports.at(1).friendName, QString("ttyUSB1 (COM2)"));

    present_devices.clear();
    for (const QString &device : devices)
        plug(device.section('>', 0, 0), device.section('>', 1));

    // Which adapter's terminal a name opens: what goes through the port
    // comes out there.
    const auto reached = [&](const QString &com) {
        QextSerialPort port(com, { static_cast<BaudRateType>(576000), DATA_8, PAR_NONE, STOP_1, FLOW_OFF, 2 },
                            QextSerialPort::Polling);
        if (!port.open(QIODevice::ReadWrite))
            return QString("-");
        port.write("x", 1);
        QString found;
        for (auto it = adapters.cbegin(); it != adapters.cend(); ++it) {
            if (it.value()->read_master(0) == "x")
                found += it.key();
        }
        return found;
    };
    QTEST(reached("COM1"), "com1");
    QTEST(reached("COM2"), "com2");
    QCOMPARE(reached("COM3"), QString("-")); // never listed
    ComMap::setDeviceLister(nullptr);
}

// A listed name from a link follows its link: the module at the other end
// may be replaced, and the link with it. A link removed opens nothing. In
// another link folder the names are looked up afresh.
void ComMapTest::listedLinkFollowsItsLink()
{
    TemporaryConfigHome home;
    ComMap::setDeviceLister([] { return QList<ComMapDevice>(); });
    PtyPair first, second;
    QVERIFY(first.link_as("COM5"));
    QCOMPARE(QextSerialEnumerator::getPorts().size(), 1);
    QCOMPARE(ComMap::resolve("COM5"), first.slave_path());

    QVERIFY(QFile::remove(ComMap::folder() + "/COM5"));
    QCOMPARE(ComMap::resolve("COM5"), QString());
    QVERIFY(second.link_as("COM5"));
    QCOMPARE(ComMap::resolve("COM5"), second.slave_path());
    QVERIFY(second.link_as("COM6")); // not listed
    QCOMPARE(ComMap::resolve("COM6"), QString());

    TemporaryConfigHome other;
    QVERIFY(first.link_as("COM5"));
    QCOMPARE(ComMap::resolve("COM5"), first.slave_path());
    QVERIFY(second.link_as("COM6"));
    QCOMPARE(ComMap::resolve("COM6"), second.slave_path());
    ComMap::setDeviceLister(nullptr);
}

// The identity rule, on a folder of udev links of its own. Links are given
// as "by-id/name" or "by-path/name", all leading to the device.
void ComMapTest::identity_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("identity"); // "DEVICE" for the device file itself

    const QString byId = "by-id/usb-Serial_Adapter_0001-if00-port0";
    const QString byIdWithoutSerial = "by-id/usb-USB_Serial-if00-port0";
    const QString byPath = "by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    QTest::newRow("serial number and its udev link") << "0001" << QStringList { byId, byPath } << byId;
    QTest::newRow("serial number without udev links") << "0001" << QStringList() << "serial/0001";
    QTest::newRow("no serial number: the USB port")
            << QString() << QStringList { byIdWithoutSerial, byPath } << byPath;
    QTest::newRow("no serial number, no udev links") << QString() << QStringList() << "DEVICE";
}

void ComMapTest::identity()
{
    QFETCH(QString, serial);
    QFETCH(QStringList, links);
    QFETCH(QString, identity);
    QTemporaryDir root;
    const QString device = root.filePath("ttyUSB0");
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir(root.path()).mkpath("serial/by-id") && QDir(root.path()).mkpath("serial/by-path"));
    QVERIFY(QFile::link(root.filePath("elsewhere"), root.filePath("serial/by-id/usb-other-if00-port0")));
    for (const QString &link : links)
        QVERIFY(QFile::link("../../ttyUSB0", root.filePath("serial/" + link)));

    if (identity == "DEVICE")
        identity = device;
    QCOMPARE(ComMap::deviceIdentity(device, serial, root.filePath("serial")), identity);
}

QTEST_GUILESS_MAIN(ComMapTest)
#include "tst_commap.moc"
