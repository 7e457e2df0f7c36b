#include "commap.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace {

// "COM" followed by a number without leading zero; gives the number or 0.
int comNumber(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^COM([1-9][0-9]*)$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const int number = match.captured(1).toInt(&ok);
    return ok ? number : 0;
}

// Orders devices of one family by the number at the end of their file name.
bool byFamilyNumber(const ComMapDevice &a, const ComMapDevice &b)
{
    static const QRegularExpression digits(QStringLiteral("([0-9]+)$"));
    const QString nameA = QFileInfo(a.path).fileName();
    const QString nameB = QFileInfo(b.path).fileName();
    const qlonglong numberA = digits.match(nameA).captured(1).toLongLong();
    const qlonglong numberB = digits.match(nameB).captured(1).toLongLong();
    if (numberA != numberB)
        return numberA < numberB;
    return nameA < nameB;
}

// The file a path finally names, or the path itself where it names nothing.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

const QStringList &families()
{
    static const QStringList list = { QStringLiteral("ttyS"), QStringLiteral("ttyUSB"),
                                      QStringLiteral("ttyACM") };
    return list;
}


// The names as the port list was last read, and the link folder then in use.
struct Binding
{
    QString folder;
    QHash<int, ComMapEntry> names;
};
QMutex binding_lock; // guards binding
Binding binding;

// Whether two USB devices are of one kind and carry one serial number
// (perhaps none): the adapters of one batch are alike in this.
bool alike(const ComMapUsb &a, const ComMapUsb &b)
{
    return a.vendor == b.vendor && a.product == b.product && a.serial == b.serial;
}

// What a numbered device stays with, given all devices present. The ports
// of one adapter share its USB port, so they count as one adapter.
ComMapKey keyOf(const ComMapDevice &device, const QList<ComMapDevice> &devices)
{
    if (!device.usb.onUsb())
        return ComMapKey::DeviceFile;
    if (device.usb.serial.isEmpty())
        return ComMapKey::UsbPort;
    for (const ComMapDevice &other : devices) {
        if (other.usb.port != device.usb.port && alike(other.usb, device.usb))
            return ComMapKey::UsbPort;
    }
    return ComMapKey::SerialNumber;
}

// Whether a present device is the one that a numbered name was bound to.
bool isBoundDevice(const ComMapEntry &entry, const ComMapDevice &device)
{
    switch (entry.key) {
    case ComMapKey::DeviceFile:
        return !device.usb.onUsb() && device.path == entry.path;
    case ComMapKey::SerialNumber:
        return alike(device.usb, entry.usb) && device.usb.place == entry.usb.place;
    case ComMapKey::UsbPort:
        return alike(device.usb, entry.usb) && device.usb.place == entry.usb.place
                && device.usb.port == entry.usb.port;
    case ComMapKey::Link:
        break;
    }
    return false;
}

// The device file a bound name stands for now, or an empty text.
QString boundPath(const ComMapEntry &entry, const QString &linkFolder)
{
    if (entry.key == ComMapKey::Link) {
        const QFileInfo link(linkFolder + QStringLiteral("/COM%1").arg(entry.number));
        if (!link.isSymLink())
            return QString();
        const QString target = link.symLinkTarget();
        return QFileInfo::exists(target) ? target : QString();
    }
    QList<ComMapDevice> found;
    for (const ComMapDevice &device : ComMap::presentDevices()) {
        if (isBoundDevice(entry, device))
            found.append(device);
    }
    if (found.size() == 1)
        return found.first().path;
    // More than one adapter with the serial number is present (another was
    // plugged in after the list was read): the one in the USB port where
    // the name was listed is taken for the named one, and when none of them
    // is there, none is.
    if (entry.key == ComMapKey::SerialNumber) {
        for (const ComMapDevice &device : found) {
            if (device.usb.port == entry.usb.port)
                return device.path;
        }
    }
    return QString();
}

} // namespace

namespace ComMap {

int familyOf(const QString &path)
{
    static const QRegularExpression pattern(
            QStringLiteral("^(%1)[0-9]+$").arg(families().join(QLatin1Char('|'))));
    const QRegularExpressionMatch match = pattern.match(QFileInfo(path).fileName());
    return match.hasMatch() ? families().indexOf(match.captured(1)) : -1;
}

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/t7t9-download-tool/ports");
}

QList<ComMapEntry> links(const QString &folder)
{
    QList<ComMapEntry> result;
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files) {
        const int number = comNumber(file.fileName());
        if (number == 0 || !file.isSymLink())
            continue;
        ComMapEntry entry;
        entry.number = number;
        entry.path = file.symLinkTarget();
        entry.present = !entry.path.isEmpty() && QFileInfo::exists(entry.path);
        entry.key = ComMapKey::Link;
        result.append(entry);
    }
    return result;
}

QList<ComMapEntry> assign(const QList<ComMapEntry> &links, const QList<ComMapDevice> &devices)
{
    QList<ComMapEntry> result;
    QSet<int> taken;
    QSet<QString> linked;
    QHash<QString, QString> descriptions;
    for (const ComMapDevice &device : devices)
        descriptions.insert(resolved(device.path), device.description);

    for (const ComMapEntry &link : links) {
        if (taken.contains(link.number))
            continue;
        ComMapEntry entry = link;
        const QString canonical = resolved(link.path);
        entry.description = descriptions.value(canonical);
        if (entry.description.isEmpty())
            entry.description = QFileInfo(link.path).fileName();
        taken.insert(entry.number);
        if (!entry.present)
            continue;
        linked.insert(canonical);
        result.append(entry);
    }

    for (int family = 0; family < families().size(); ++family) {
        QList<ComMapDevice> members;
        for (const ComMapDevice &device : devices) {
            if (familyOf(device.path) == family)
                members.append(device);
        }
        std::sort(members.begin(), members.end(), byFamilyNumber);
        int next = 1;
        for (const ComMapDevice &device : members) {
            if (linked.contains(resolved(device.path)))
                continue;
            while (taken.contains(next))
                ++next;
            ComMapEntry entry;
            entry.number = next;
            entry.path = device.path;
            entry.description = device.description.isEmpty()
                    ? QFileInfo(device.path).fileName() : device.description;
            entry.key = keyOf(device, devices);
            entry.usb = device.usb;
            taken.insert(next);
            result.append(entry);
        }
    }

    std::sort(result.begin(), result.end(),
              [](const ComMapEntry &a, const ComMapEntry &b) { return a.number < b.number; });
    return result;
}

QList<ComMapEntry> bind()
{
    const QString linkFolder = folder();
    const QList<ComMapEntry> map = assign(links(linkFolder), presentDevices());
    QMutexLocker locker(&binding_lock);
    binding.folder = linkFolder;
    binding.names.clear();
    for (const ComMapEntry &entry : map)
        binding.names.insert(entry.number, entry);
    return map;
}

QString resolve(const QString &comName)
{
    const int number = comNumber(comName);
    if (number == 0)
        return QString();

    ComMapEntry bound;
    QString linkFolder;
    {
        QMutexLocker locker(&binding_lock);
        if (!binding.names.contains(number))
            return QString();
        bound = binding.names.value(number);
        linkFolder = binding.folder;
    }
    return boundPath(bound, linkFolder);
}

} // namespace ComMap
