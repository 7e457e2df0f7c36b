#include "commap.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>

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

int familyOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    for (int i = 0; i < families().size(); ++i) {
        const QString &family = families().at(i);
        if (name.startsWith(family) && name.size() > family.size()) {
            bool ok = false;
            name.mid(family.size()).toInt(&ok);
            if (ok)
                return i;
        }
    }
    return -1;
}

std::atomic<ComMap::DeviceLister> device_lister { nullptr };

// The names as the port list was last read, and the link folder then in use.
struct Binding
{
    QString folder;
    QHash<int, ComMapEntry> names;
};
QMutex binding_lock; // guards binding
Binding binding;

QString identityOf(const ComMapDevice &device)
{
    return device.identity.isEmpty() ? device.path : device.identity;
}

// The name of the link in `folder` that leads to `device`, if any.
QString linkTo(const QString &device, const QString &folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                                           QDir::Name);
    for (const QFileInfo &file : files) {
        if (file.isSymLink() && resolved(file.filePath()) == device)
            return file.fileName();
    }
    return QString();
}

// The device file a bound name stands for now, or an empty text.
QString boundPath(const ComMapEntry &entry)
{
    if (!entry.link.isEmpty()) {
        const QFileInfo link(entry.link);
        if (!link.isSymLink())
            return QString();
        const QString target = link.symLinkTarget();
        return QFileInfo::exists(target) ? target : QString();
    }
    QString found;
    int matches = 0;
    for (const ComMapDevice &device : ComMap::presentDevices()) {
        if (identityOf(device) == entry.identity) {
            found = device.path;
            ++matches;
        }
    }
    return matches == 1 ? found : QString();
}

} // namespace

namespace ComMap {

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
        entry.link = file.absoluteFilePath();
        result.append(entry);
    }
    return result;
}

void setDeviceLister(DeviceLister lister)
{
    device_lister = lister;
}

QList<ComMapDevice> presentDevices()
{
    const DeviceLister lister = device_lister;
    if (lister)
        return lister();
    QList<ComMapDevice> result;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        ComMapDevice device;
        device.path = port.systemLocation();
        device.description = port.description();
        device.identity = deviceIdentity(device.path, port.serialNumber());
        if (familyOf(device.path) >= 0)
            result.append(device);
    }
    return result;
}

QString deviceIdentity(const QString &path, const QString &serialNumber, const QString &udevFolder)
{
    const QString device = resolved(path);
    if (!serialNumber.isEmpty()) {
        const QString byId = linkTo(device, udevFolder + QStringLiteral("/by-id"));
        return byId.isEmpty() ? QStringLiteral("serial/") + serialNumber : QStringLiteral("by-id/") + byId;
    }
    const QString byPath = linkTo(device, udevFolder + QStringLiteral("/by-path"));
    return byPath.isEmpty() ? device : QStringLiteral("by-path/") + byPath;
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
            entry.identity = identityOf(device);
            taken.insert(next);
            result.append(entry);
        }
    }

    std::sort(result.begin(), result.end(),
              [](const ComMapEntry &a, const ComMapEntry &b) { return a.number < b.number; });
    return result;
}

QList<ComMapEntry> entries()
{
    return assign(links(folder()), presentDevices());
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
    {
        QMutexLocker locker(&binding_lock);
        if (!binding.folder.isEmpty() && binding.folder == folder()) {
            if (!binding.names.contains(number))
                return QString();
            bound = binding.names.value(number);
        }
    }
    if (bound.number != 0)
        return boundPath(bound);

    const QList<ComMapEntry> map = entries();
    for (const ComMapEntry &entry : map) {
        if (entry.number == number)
            return entry.path;
    }
    return QString();
}

} // namespace ComMap
