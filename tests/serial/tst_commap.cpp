#include "commap.h"
#include "fake_system.h"
#include "qextserialenumerator.h"
#include "qextserialport.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QSharedPointer>
#include <QtTest>

namespace {

// The USB adapters of the tests, by name.
const QMap<QString, FakeSystem::Adapter> &adapters()
{
    static const QMap<QString, FakeSystem::Adapter> map = {
        { "A", { "abcd", "1234", "A100" } },
        { "A2", { "abcd", "1234", "A100" } }, // a second adapter with A's serial number
        { "B", { "abcd", "1234", "0001" } },  // B and C: one batch, one serial number
        { "C", { "abcd", "1234", "0001" } },
        { "X", { "abcd", "5678", "A100" } },  // another kind with A's serial number
        { "Y", { "abcd", "5678", "0001" } },  // another kind with the batch's serial number
        { "N", { "abcd", "2222", "" } },      // N and M: one kind without serial numbers
        { "M", { "abcd", "2222", "" } },
        { "K", { "abcd", "3333", "" } },      // another kind without serial numbers
        { "D", { "abcd", "4444", "D100" } },  // an adapter with two ports
    };
    return map;
}

// Plugs in what `text` says:
//  - "ttyS0": a built-in port;
//  - "tty=adapter@usbPort", then optionally ":interface" and "#port number":
//    a device of a USB adapter (interface 1.0 and port number 0 unless
//    given; ttyACM devices have no port number);
//  - "by-id:tty": a udev link to the device file, as udev makes them.
// The device file is a link to `deviceTarget` when that is given.
bool plug(FakeSystem &system, const QString &text, const QString &deviceTarget = QString())
{
    static const QRegularExpression usb(
            QStringLiteral("^(tty[A-Z]+[0-9]+)=(\\w+)@([0-9.-]+)(?::([0-9.]+))?(?:#([0-9]+))?$"));
    if (text.startsWith("by-id:")) {
        const QString folder = system.devPath("serial/by-id");
        return QDir().mkpath(folder)
                && QFile::link("../../" + text.mid(6), folder + "/usb-USB_Serial_Adapter_A100-if00-port0");
    }
    if (QRegularExpression("^ttyS[0-9]+$").match(text).hasMatch())
        return system.plugBuiltIn(text);
    const QRegularExpressionMatch match = usb.match(text);
    if (!match.hasMatch() || !adapters().contains(match.captured(2)))
        return false;
    const QString tty = match.captured(1);
    const QString interface = match.captured(4).isEmpty() ? QString("1.0") : match.captured(4);
    int portNumber = match.captured(5).isEmpty() ? 0 : match.captured(5).toInt();
    if (tty.startsWith("ttyACM"))
        portNumber = -1;
    return system.plugUsb(tty, adapters().value(match.captured(2)), match.captured(3), interface, portNumber,
                          deviceTarget);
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
    void nameStaysWithItsDevice_data();
    void nameStaysWithItsDevice();
    void listing();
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

    QCOMPARE(ComMap::resolve("COM7"), QString()); // not listed yet
    QextSerialEnumerator::getPorts();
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

// Adapters as pseudo-terminals behind device files of a kernel device tree
// of the test's own. The list is read with A as ttyUSB0 (COM1) in USB port
// 1-2 and B as ttyUSB1 (COM2) in 1-3; then the devices change, and the names
// are opened through the port. Devices are given as plug() takes them, the
// expected openings as the adapter each name reaches, "-" for a failed open.
void ComMapTest::listedNameKeepsItsDevice_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("com1");
    QTest::addColumn<QString>("com2");

    QTest::newRow("as listed") << QStringList { "ttyUSB0=A@1-2", "ttyUSB1=B@1-3" } << "A" << "B";
    QTest::newRow("first adapter unplugged") << QStringList { "ttyUSB1=B@1-3" } << "-" << "B";
    QTest::newRow("both unplugged") << QStringList() << "-" << "-";
    QTest::newRow("first adapter back as another file in another USB port")
            << QStringList { "ttyUSB2=A@1-4", "ttyUSB1=B@1-3" } << "A" << "B";
    QTest::newRow("adapters swapped their files")
            << QStringList { "ttyUSB0=B@1-3", "ttyUSB1=A@1-2" } << "A" << "B";
    QTest::newRow("another adapter in the first one's place")
            << QStringList { "ttyUSB0=K@1-2", "ttyUSB1=B@1-3" } << "-" << "B";
    QTest::newRow("a second adapter with the first one's serial number")
            << QStringList { "ttyUSB0=A2@1-5", "ttyUSB1=B@1-3", "ttyUSB2=A@1-2" } << "A" << "B";
}

void ComMapTest::listedNameKeepsItsDevice()
{
    QFETCH(QStringList, devices);
    TemporaryConfigHome home;
    FakeSystem system;
    QMap<QString, QSharedPointer<PtyPair>> terminals;
    for (const QString name : { "A", "A2", "B", "K" }) {
        terminals.insert(name, QSharedPointer<PtyPair>::create());
        QVERIFY(terminals.value(name)->isValid());
    }
    const auto plugAll = [&](const QStringList &texts) {
        for (const QString &text : texts) {
            const QString adapter = text.section('=', 1).section('@', 0, 0);
            QVERIFY2(plug(system, text, terminals.value(adapter)->slave_path()), qPrintable(text));
        }
    };
    plugAll({ "ttyUSB0=A@1-2", "ttyUSB1=B@1-3" });

    const QList<QextPortInfo> ports = QextSerialEnumerator::getPorts();
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports.at(0).friendName, QString("USB Serial Adapter (COM1)"));
    QCOMPARE(ports.at(1).friendName, QString("USB Serial Adapter (COM2)"));

    QVERIFY(system.clear());
    plugAll(devices);

    // Which adapter's terminal a name opens: what goes through the port
    // comes out there.
    const auto reached = [&](const QString &com) {
        QextSerialPort port(com, { static_cast<BaudRateType>(576000), DATA_8, PAR_NONE, STOP_1, FLOW_OFF, 2 },
                            QextSerialPort::Polling);
        if (!port.open(QIODevice::ReadWrite))
            return QString("-");
        port.write("x", 1);
        QString found;
        for (auto it = terminals.cbegin(); it != terminals.cend(); ++it) {
            if (it.value()->read_master(0) == "x")
                found += it.key();
        }
        return found;
    };
    QTEST(reached("COM1"), "com1");
    QTEST(reached("COM2"), "com2");
    QCOMPARE(reached("COM3"), QString("-")); // never listed
}

// A listed name from a link follows its link: the module at the other end
// may be replaced, and the link with it. A link removed opens nothing, and
// a link made after the list was read opens nothing until the list is read
// again.
void ComMapTest::listedLinkFollowsItsLink()
{
    TemporaryConfigHome home;
    FakeSystem noDevices;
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
    QextSerialEnumerator::getPorts();
    QCOMPARE(ComMap::resolve("COM6"), second.slave_path());
}

// What a name stays with. The list is read with the devices `listed`
// (given as plug() takes them); then the devices are `later`, and the names
// from COM1 on are looked up: `opens` gives the device file that each name
// reaches, "-" for none.
void ComMapTest::nameStaysWithItsDevice_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("later");
    QTest::addColumn<QStringList>("opens");

    const QStringList batch { "ttyUSB0=B@1-2", "ttyUSB1=C@1-3" };
    QTest::newRow("serial number: re-plugged into another USB port as another file")
            << QStringList { "ttyUSB0=A@1-2", "ttyUSB1=N@1-3" }
            << QStringList { "ttyUSB1=N@1-3", "ttyUSB2=A@1-4" }
            << QStringList { "ttyUSB2", "ttyUSB1" };
    // Nothing tells A2 from A moved: the only adapter with the listed
    // serial number opens under the name, wherever it is plugged in.
    QTest::newRow("serial number: the only adapter with it, another one in another USB port")
            << QStringList { "ttyUSB0=A@1-2" } << QStringList { "ttyUSB1=A2@1-4" } << QStringList { "ttyUSB1" };
    QTest::newRow("serial number of an ACM device: re-plugged")
            << QStringList { "ttyACM0=A@1-2" } << QStringList { "ttyACM3=A@1-4" } << QStringList { "ttyACM3" };
    QTest::newRow("serial number: a udev link made after the list was read")
            << QStringList { "ttyUSB0=A@1-2" } << QStringList { "ttyUSB0=A@1-2", "by-id:ttyUSB0" }
            << QStringList { "ttyUSB0" };
    QTest::newRow("equal serial numbers on two kinds: each follows its adapter")
            << QStringList { "ttyUSB0=A@1-2", "ttyUSB1=X@1-3" }
            << QStringList { "ttyUSB0=X@1-2", "ttyUSB1=A@1-3" }
            << QStringList { "ttyUSB1", "ttyUSB0" };
    QTest::newRow("one serial number on two adapters: each its own")
            << batch << batch << QStringList { "ttyUSB0", "ttyUSB1" };
    QTest::newRow("one serial number on two adapters: swapped between ports")
            << batch << QStringList { "ttyUSB0=B@1-3", "ttyUSB1=C@1-2" } << QStringList { "ttyUSB1", "ttyUSB0" };
    QTest::newRow("one serial number on two adapters: one unplugged")
            << batch << QStringList { "ttyUSB1=C@1-3" } << QStringList { "-", "ttyUSB1" };
    QTest::newRow("one serial number on two adapters: one unplugged, the other moved")
            << batch << QStringList { "ttyUSB0=B@1-4" } << QStringList { "-", "-" };
    QTest::newRow("one serial number on two adapters: one moved to another port")
            << batch << QStringList { "ttyUSB0=B@1-4", "ttyUSB1=C@1-3" } << QStringList { "-", "ttyUSB1" };
    QTest::newRow("one serial number on two adapters: another kind with it in one's port")
            << batch << QStringList { "ttyUSB0=Y@1-2", "ttyUSB1=C@1-3" } << QStringList { "-", "ttyUSB1" };
    QTest::newRow("no serial number: moved to another port")
            << QStringList { "ttyUSB0=N@1-2" } << QStringList { "ttyUSB0=N@1-3" } << QStringList { "-" };
    QTest::newRow("no serial number: the same kind in its port")
            << QStringList { "ttyUSB0=N@1-2" } << QStringList { "ttyUSB1=M@1-2" } << QStringList { "ttyUSB1" };
    QTest::newRow("no serial number: another kind in its port")
            << QStringList { "ttyUSB0=N@1-2" } << QStringList { "ttyUSB0=K@1-2" } << QStringList { "-" };
    QTest::newRow("second adapter of the batch plugged in later: the one in the listed port")
            << QStringList { "ttyUSB0=B@1-2" } << QStringList { "ttyUSB0=C@1-3", "ttyUSB1=B@1-2" }
            << QStringList { "ttyUSB1" };
    QTest::newRow("second adapter of the batch plugged in later: neither in the listed port")
            << QStringList { "ttyUSB0=B@1-2" } << QStringList { "ttyUSB0=C@1-3", "ttyUSB1=B@1-4" }
            << QStringList { "-" };
    QTest::newRow("two interfaces of one adapter: re-plugged")
            << QStringList { "ttyUSB0=D@1-2:1.0", "ttyUSB1=D@1-2:1.1" }
            << QStringList { "ttyUSB2=D@1-5:1.1", "ttyUSB3=D@1-5:1.0" }
            << QStringList { "ttyUSB3", "ttyUSB2" };
    QTest::newRow("two port numbers of one interface: re-plugged")
            << QStringList { "ttyUSB0=D@1-2#0", "ttyUSB1=D@1-2#1" }
            << QStringList { "ttyUSB4=D@1-6#1", "ttyUSB5=D@1-6#0" }
            << QStringList { "ttyUSB5", "ttyUSB4" };
    QTest::newRow("gone") << QStringList { "ttyS0", "ttyUSB0=A@1-2", "ttyUSB1=N@1-3" }
                          << QStringList() << QStringList { "-", "-", "-" };
    QTest::newRow("built-in port: its device file")
            << QStringList { "ttyS0", "ttyS1" } << QStringList { "ttyS1", "ttyUSB0=A@1-2" }
            << QStringList { "-", "ttyS1" };
}

void ComMapTest::nameStaysWithItsDevice()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, later);
    QFETCH(QStringList, opens);
    TemporaryConfigHome home;
    FakeSystem system;
    for (const QString &text : listed)
        QVERIFY2(plug(system, text), qPrintable(text));
    QCOMPARE(QextSerialEnumerator::getPorts().size(), opens.size());

    QVERIFY(system.clear());
    for (const QString &text : later)
        QVERIFY2(plug(system, text), qPrintable(text));
    QStringList reached;
    for (int number = 1; number <= opens.size() + 1; ++number) {
        const QString path = ComMap::resolve(QString("COM%1").arg(number));
        reached << (path.isEmpty() ? QString("-") : QDir(system.devPath(QString())).relativeFilePath(path));
    }
    QCOMPARE(reached, opens + QStringList { "-" });
}

// The list comes from the kernel's device tree: the three families of
// names that have a device behind them, without the ttyS ports that have
// no UART (type 0). A USB device's own name is the description.
void ComMapTest::listing()
{
    TemporaryConfigHome home;
    FakeSystem system;
    QVERIFY(system.plugBuiltIn("ttyS0", 4));
    QVERIFY(system.plugBuiltIn("ttyS1", 0));
    QVERIFY(system.plugBuiltIn("ttyS2", 4));
    QVERIFY(QFile::remove(system.sysPath("class/tty/ttyS2/device")));
    QVERIFY(system.plugBuiltIn("tty1", 4));
    QVERIFY(system.plugUsb("ttyUSB0", { "abcd", "1234", "A100", "  USB Serial Adapter \n" }, "1-2"));
    QVERIFY(system.plugUsb("ttyACM0", { "abcd", "5678", "" , "" }, "1-3", "1.0", -1));
    QVERIFY(QFile::remove(system.sysPath("devices/pci0000:00/0000:00:14.0/usb1/1-3/product")));
    QVERIFY(system.plugUsb("ttyUSB", adapters().value("N"), "1-4"));

    QStringList listed;
    for (const QextPortInfo &info : QextSerialEnumerator::getPorts())
        listed << info.physName + " " + info.friendName;
    QCOMPARE(listed, QStringList({ system.devPath("ttyS0") + " ttyS0 (COM1)",
                                   system.devPath("ttyUSB0") + " USB Serial Adapter (COM2)",
                                   system.devPath("ttyACM0") + " ttyACM0 (COM3)" }));
}

QTEST_GUILESS_MAIN(ComMapTest)
#include "tst_commap.moc"
