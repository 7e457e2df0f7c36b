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
// open goes by that:
//  - a name from a link follows its link (point the link at the adapter's
//    /dev/serial/by-id/ name and it follows the adapter);
//  - a numbered device is found again by its identity (see ComMapDevice),
//    under whatever device file it has now; when no present device, or
//    more than one, has that identity, the name opens nothing;
//  - a name that was not listed opens nothing.
// The binding belongs to the COM-link folder in use when it was made; in
// another folder, or before any list was read, a name is looked up in the
// map of the moment.

struct ComMapDevice
{
    QString path;        // device file, for example /dev/ttyUSB0
    QString description; // what the system says of the device; may be empty
    // What stays with the device when it is plugged in again, perhaps as
    // another ttyUSBn (see deviceIdentity()); empty: the path.
    QString identity;
};

struct ComMapEntry
{
    int number = 0;      // n of COMn
    QString path;        // the device file the name stands for
    QString description; // what the system says of it, or the file name
    bool present = true; // the device file exists
    QString link;        // the COMn link that claims the number; empty for a numbered device
    QString identity;    // a numbered device's identity
};

namespace ComMap {

// Folder of the COMn links.
QString folder();

// Links named COMn in the folder, with their targets.
QList<ComMapEntry> links(const QString &folder);

// The present serial devices of the families the map numbers.
QList<ComMapDevice> presentDevices();

// The identity of a device file, given the adapter's USB serial number
// (empty when it has none) and the folder of the udev links:
//  - an adapter with a serial number: its link in by-id/ (which also tells
//    the ports of a multi-port adapter apart), else the serial number;
//  - an adapter without one: its link in by-path/, the USB port it is
//    plugged into (by-id/ names of such adapters can be shared by two);
//  - otherwise the device file itself (built-in ports).
QString deviceIdentity(const QString &path, const QString &serialNumber,
                       const QString &udevFolder = QStringLiteral("/dev/serial"));

// Puts another source of present devices in place of the system's (tests);
// nullptr restores the system's.
using DeviceLister = QList<ComMapDevice> (*)();
void setDeviceLister(DeviceLister lister);

// Gives every link and every present device its COM number; the present
// ones, ordered by number.
QList<ComMapEntry> assign(const QList<ComMapEntry> &links, const QList<ComMapDevice> &devices);

// The whole map of this machine, as it is now.
QList<ComMapEntry> entries();

// The whole map, made the one that later opens go by (see above).
QList<ComMapEntry> bind();

// Device file for a name "COMn", or an empty text when it maps to nothing.
QString resolve(const QString &comName);

} // namespace ComMap

#endif
