#ifndef COMMAP_H
#define COMMAP_H

#include <QList>
#include <QString>
#include <QStringList>

// Serial ports are named "COM" and a number, as the operators know them.
// The COM map gives each such name a device file:
//  - a folder of symbolic links named COM1, COM2, ... in the user's
//    configuration location claims its numbers first;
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
};

namespace ComMap {

// Folder of the COMn links.
QString folder();

// Links named COMn in the folder whose target exists: number -> target path.
QList<ComMapEntry> links(const QString &folder);

// The present serial devices of the families the map numbers.
QList<ComMapDevice> presentDevices();

// Gives every link and every present device its COM number, ordered by number.
QList<ComMapEntry> assign(const QList<ComMapEntry> &links, const QList<ComMapDevice> &devices);

// The whole map of this machine.
QList<ComMapEntry> entries();

// Device file for a name "COMn", or an empty text when it maps to nothing.
QString resolve(const QString &comName);

} // namespace ComMap

#endif
