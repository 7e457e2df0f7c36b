#ifndef QEXTSERIALENUMERATOR_H
#define QEXTSERIALENUMERATOR_H

#include <QList>
#include <QString>

struct QextPortInfo
{
    QString portName;   // "COMn"
    QString physName;   // the device file the name stands for
    QString friendName; // description followed by " (COMn)"
    QString enumName;   // the family of the device file, for example "ttyUSB"
    int vendorID = 0;
    int productID = 0;
};

class QextSerialEnumerator
{
public:
    // The serial ports of this machine, ordered by their COM number.
    static QList<QextPortInfo> getPorts();
};

#endif
