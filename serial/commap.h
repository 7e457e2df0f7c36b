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

struct ComMapDevice
{
    QString path;        // device file, for example /dev/ttyUSB0
    QString description; // what the system says of the device; may be empty
};

struct ComMapEntry
{
    int number = 0;      // n of COMn
    QString path;        // the device file the name stands for
    QString description; // what the system says of it, or the file name
    bool present = true; // the device file exists
};

namespace ComMap {

// Folder of the COMn links.
QString folder();

// Links named COMn in the folder, with their targets.
QList<ComMapEntry> links(const QString &folder);

// The present serial devices of the families the map numbers.
QList<ComMapDevice> presentDevices();

// Puts another source of present devices in place of the system's (tests);
// nullptr restores the system's.
using DeviceLister = QList<ComMapDevice> (*)();
void setDeviceLister(DeviceLister lister);

// Gives every link and every present device its COM number; the present
// ones, ordered by number.
QList<ComMapEntry> assign(const QList<ComMapEntry> &links, const QList<ComMapDevice> &devices);

// The whole map of this machine.
QList<ComMapEntry> entries();

// Device file for a name "COMn", or an empty text when it maps to nothing.
QString resolve(const QString &comName);

} // namespace ComMap

#endif
