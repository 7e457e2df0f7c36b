#include "commap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

// The serial devices present are read from the kernel's device tree: each
// /sys/class/tty/<name> of the three families that has a device behind it.
// Nothing is opened to list them.

namespace {

struct SystemRoots
{
    QString sys;
    QString dev;
};
QMutex roots_lock; // guards roots
SystemRoots roots { QStringLiteral("/sys"), QStringLiteral("/dev") };

SystemRoots systemRoots()
{
    QMutexLocker locker(&roots_lock);
    return roots;
}

// An attribute file of the device tree, trimmed; empty when there is none.
QString attribute(const QString &dir, const QString &name)
{
    QFile file(dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// The USB device that the device directory `device` belongs to: its
// nearest ancestor below `devicesRoot` that has an idVendor. `interfaceDir`
// receives the directory just below the USB device on the way, the
// interface. Empty when the device is not on USB.
QString usbDeviceOf(const QString &device, const QString &devicesRoot, QString *interfaceDir)
{
    if (devicesRoot.isEmpty())
        return QString();
    const QString inside = devicesRoot + QLatin1Char('/');
    QString below;
    for (QString dir = device; dir.startsWith(inside); dir = QFileInfo(dir).path()) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            *interfaceDir = below;
            return dir;
        }
        below = dir;
    }
    return QString();
}

// Fills in where the tty with the device directory `device` sits on USB,
// and the USB device's own name as the description; nothing when the tty is
// not on USB.
void readUsb(ComMapDevice *entry, const QString &device, const QString &devicesRoot)
{
    QString interfaceDir;
    const QString usbDevice = usbDeviceOf(device, devicesRoot, &interfaceDir);
    if (usbDevice.isEmpty())
        return;
    entry->description = attribute(usbDevice, QStringLiteral("product"));
    ComMapUsb &usb = entry->usb;
    usb.vendor = attribute(usbDevice, QStringLiteral("idVendor"));
    usb.product = attribute(usbDevice, QStringLiteral("idProduct"));
    usb.serial = attribute(usbDevice, QStringLiteral("serial"));
    usb.port = usbDevice.mid(devicesRoot.size() + 1);
    // An interface directory is named "<USB device>:<configuration>.<interface>".
    usb.place = QFileInfo(interfaceDir).fileName().section(QLatin1Char(':'), 1);
    const QString portNumber = attribute(device, QStringLiteral("port_number"));
    if (!portNumber.isEmpty())
        usb.place += QLatin1Char('/') + portNumber;
}

} // namespace

namespace ComMap {

void setSystemRoots(const QString &sysRoot, const QString &devRoot)
{
    QMutexLocker locker(&roots_lock);
    roots.sys = sysRoot.isEmpty() ? QStringLiteral("/sys") : sysRoot;
    roots.dev = devRoot.isEmpty() ? QStringLiteral("/dev") : devRoot;
}

QList<ComMapDevice> presentDevices()
{
    const SystemRoots at = systemRoots();
    const QString classDir = at.sys + QStringLiteral("/class/tty");
    const QString devicesRoot = QFileInfo(at.sys + QStringLiteral("/devices")).canonicalFilePath();

    QList<ComMapDevice> result;
    const QStringList names = QDir(classDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (ComMap::familyOf(name) < 0)
            continue;
        const QString ttyDir = classDir + QLatin1Char('/') + name;
        const QString device = QFileInfo(ttyDir + QStringLiteral("/device")).canonicalFilePath();
        if (device.isEmpty())
            continue;
        // The kernel also registers ttyS ports with no UART behind them: type 0.
        const bool uart = name.startsWith(QLatin1String("ttyS"));
        if (uart && attribute(ttyDir, QStringLiteral("type")) == QLatin1String("0"))
            continue;

        ComMapDevice entry;
        entry.path = at.dev + QLatin1Char('/') + name;
        readUsb(&entry, device, devicesRoot);
        result.append(entry);
    }
    return result;
}

} // namespace ComMap
