/*
 * Builds a kernel device tree and a device folder of the test's own inside a temporary folder, and
 * points the COM map at them from construction until destruction. The constructor first resets
 * both trees through clear(), which leaves the tty class folder, the device folder and the bus's
 * root hub with its ids. plugUsb() and plugBuiltIn() each make a device folder, then addTty()
 * makes the tty's class entry linking to it and its device file.
 */
#include "fake_system.h"

#include "commap.h"

#include <QDir>
#include <QFile>

namespace {

// Relative to the sys folder; every USB adapter's folder is made below it.
const QString usb_bus = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1");

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // Fails when the file cannot be opened or takes fewer bytes than given.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

FakeSystem::FakeSystem()
{
    clear();
    ComMap::setSystemRoots(sysPath(QString()), devPath(QString()));
}

FakeSystem::~FakeSystem()
{
    ComMap::setSystemRoots();
}

bool FakeSystem::clear()
{
    QDir(sysPath(QString())).removeRecursively();
    QDir(devPath(QString())).removeRecursively();
    // The bus's root hub is a USB device too: a tty belongs to the nearest.
    const QString hub = sysPath(usb_bus);
    return QDir().mkpath(sysPath("class/tty")) && QDir().mkpath(devPath(QString())) && QDir().mkpath(hub)
            && writeFile(hub + "/idVendor", "0000\n") && writeFile(hub + "/idProduct", "0001\n");
}

bool FakeSystem::plugUsb(const QString &tty, const Adapter &adapter, const QString &usbPort,
                         const QString &interface, int portNumber, const QString &deviceTarget)
{
    const QString usbDevice = usb_bus + '/' + usbPort;
    // For usbPort "1-2" and interface "1.0" this is usb1/1-2/1-2:1.0; with port number 0 and tty
    // ttyUSB0 the tty's folder becomes usb1/1-2/1-2:1.0/ttyUSB0.
    const QString interfaceDir = usbDevice + '/' + usbPort + ':' + interface;
    // A usb-serial driver puts the tty below the interface, with its port
    // number; an ACM device's tty belongs to the interface itself.
    const QString deviceDir = portNumber < 0 ? interfaceDir : interfaceDir + '/' + tty;
    if (!QDir().mkpath(sysPath(deviceDir)))
        return false;
    const QString at = sysPath(usbDevice) + '/';
    if (!writeFile(at + "idVendor", adapter.vendor.toUtf8() + '\n')
        || !writeFile(at + "idProduct", adapter.product.toUtf8() + '\n')
        || !writeFile(at + "product", adapter.name.toUtf8() + '\n'))
        return false;
    // An adapter without a serial number gets no serial file at all.
    if (!adapter.serial.isEmpty() && !writeFile(at + "serial", adapter.serial.toUtf8() + '\n'))
        return false;
    const QString portNumberFile = sysPath(deviceDir + "/port_number");
    if (portNumber >= 0 && !writeFile(portNumberFile, QByteArray::number(portNumber) + '\n'))
        return false;
    return addTty(tty, deviceDir, deviceTarget);
}

bool FakeSystem::plugBuiltIn(const QString &tty, int type)
{
    const QString deviceDir = "devices/pnp0/" + tty;
    return QDir().mkpath(sysPath(deviceDir)) && addTty(tty, deviceDir, QString())
            && writeFile(sysPath("class/tty/" + tty + "/type"), QByteArray::number(type) + '\n');
}

bool FakeSystem::addTty(const QString &tty, const QString &deviceDir, const QString &deviceTarget)
{
    const QString classDir = sysPath("class/tty/" + tty);
    // The link sits in sys/class/tty/<tty>, so three levels up is the sys folder and the link
    // reaches sys/<deviceDir>.
    if (!QDir().mkpath(classDir) || !QFile::link("../../../" + deviceDir, classDir + "/device"))
        return false;
    if (!deviceTarget.isEmpty())
        return QFile::link(deviceTarget, devPath(tty));
    return writeFile(devPath(tty), QByteArray());
}

QString FakeSystem::sysPath(const QString &relative) const
{
    // An empty path gives the sys folder itself.
    return relative.isEmpty() ? root.filePath("sys") : root.filePath("sys/" + relative);
}

QString FakeSystem::devPath(const QString &relative) const
{
    return relative.isEmpty() ? root.filePath("dev") : root.filePath("dev/" + relative);
}
