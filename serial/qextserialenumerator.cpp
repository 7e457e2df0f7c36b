/*
 * Builds one port description per entry of the COM name map, naming each COMn by its entry's
 * number and keeping its device path.
 */
#include "qextserialenumerator.h"

#include "commap.h"

#include <QFileInfo>
#include <QRegularExpression>

QList<QextPortInfo> QextSerialEnumerator::getPorts()
{
    static const QRegularExpression trailingDigits(QStringLiteral("[0-9]+$"));
    QList<QextPortInfo> ports;
    // The names listed here keep their devices while the program runs.
    const QList<ComMapEntry> map = ComMap::bind();
    for (const ComMapEntry &entry : map) {
        QextPortInfo info;
        info.portName = QStringLiteral("COM%1").arg(entry.number);
        info.physName = entry.path;
        info.friendName = QStringLiteral("%1 (%2)").arg(entry.description, info.portName);
        // The device file name without trailing digits, so /dev/ttyUSB0 gives ttyUSB.
        info.enumName = QFileInfo(entry.path).fileName().remove(trailingDigits);
        ports.append(info);
    }
    return ports;
}
