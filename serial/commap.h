#ifndef COMMAP_H
#define COMMAP_H

#include <QList>
#include <QString>
#include <QStringList>

// Serial ports are named "COM" and a number, as the operators know them.
// The COM map gives each such name a device file:
//  - a folder of symbolic links named COM1, COM2, ... in the user's
//    configuration location claims its numbers first; a link whose target
//    is gone keeps its number (so that no other device takes the name of a
//    module that was unplugged) but is not listed;
//  - then the present ttyS, ttyUSB and ttyACM devices, in that order and each
//    family by its number, take the lowest numbers still free.
// A device that a link already points to gets no number of its own.
//
// A name keeps its device while the program runs. Reading the map for the
// port list (bind()) fixes what each listed name stands for, and every later
// open goes by that (see ComMapKey):
//  - a name from a link follows its link (point the link at the adapter's
//    /dev/serial/by-id/ name and it follows the adapter);
//  - a numbered device is found again by what the kernel said of it when
//    the list was read, under whatever device file it has now; a name whose
//    device is gone opens nothing, and never another device;
//  - a name that was not listed, or any name before a list is read, opens
//    nothing.

// Where a serial device sits on USB, as the kernel tells it.
struct ComMapUsb
{
    QString vendor;  // idVendor of the USB device
    QString product; // idProduct
    QString serial;  // its serial number; empty when it has none
    // The physical USB port: the USB device's path in the kernel's device
    // tree, for example pci0000:00/0000:00:14.0/usb1/1-2. Empty: not on USB.
    QString port;
    // The device's place inside the adapter, which keeps the ports of a
    // multi-port adapter apart: the interface ("1.0"), followed by "/" and
    // the port number where the driver gives one.
    QString place;

    bool onUsb() const { return !port.isEmpty(); }
};

struct ComMapDevice
{
    QString path;        // device file, for example /dev/ttyUSB0
    QString description; // what the system says of the device; may be empty
    ComMapUsb usb;       // empty when the device is not on USB
};

// What a listed name stays with, and so how an open finds its device again.
enum class ComMapKey {
    // The COMn link that claims the number: the name follows the link.
    Link,
    // The device file itself (built-in ports).
    DeviceFile,
    // The adapter's vendor, product and serial number, and the place
    // inside it: the adapter is found in any USB port. Given when no other
    // present adapter had that vendor, product and serial number.
    SerialNumber,
    // The physical USB port and the place inside the adapter, with the same
    // vendor, product and serial number: for adapters that share a serial
    // number, or have none.
    UsbPort
};

struct ComMapEntry
{
    int number = 0;      // n of COMn
    QString path;        // the device file the name stands for
    QString description; // what the system says of it, or the file name
    bool present = true; // the device file exists
    ComMapKey key = ComMapKey::Link;
    ComMapUsb usb;       // where the device was when the map was read
};

namespace ComMap {

// Folder of the COMn links.
QString folder();

// Which of the numbered families (ttyS, ttyUSB, ttyACM, in the order in
// which they take numbers) a device file belongs to, by its name such as
// ttyUSB0; -1 for none.
int familyOf(const QString &path);

// Links named COMn in the folder, with their targets.
QList<ComMapEntry> links(const QString &folder);

// Points the map at another kernel device tree (normally /sys) and another
// folder of device files (normally /dev), for tests; an empty text restores
// the system's.
void setSystemRoots(const QString &sysRoot = QString(), const QString &devRoot = QString());

// The present serial devices of the families the map numbers, as the
// kernel's device tree lists them.
QList<ComMapDevice> presentDevices();

// Gives every link and every present device its COM number and what it
// stays with; the present ones, ordered by number.
QList<ComMapEntry> assign(const QList<ComMapEntry> &links, const QList<ComMapDevice> &devices);

// The whole map, made the one that later opens go by (see above).
QList<ComMapEntry> bind();

// Device file for a name "COMn" as bind() last fixed it, or an empty text
// when it maps to nothing.
QString resolve(const QString &comName);

} // namespace ComMap

#endif
