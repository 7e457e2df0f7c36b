#ifndef XMODEMVECTORS_H
#define XMODEMVECTORS_H

#include <QByteArray>

// XMODEM data blocks with their checks, worked out with a separate CRC-16
// implementation, and packets built from them by hand.
namespace Vectors {

const char SOH = 0x01;
const char EOT = 0x04;
const char ACK = 0x06;
const char NAK = 0x15;
const char CAN = 0x18;

inline QByteArray ascending() // bytes 0x00 .. 0x7F
{
    QByteArray data;
    for (int i = 0; i < 128; ++i)
        data.append(char(i));
    return data;
}
const quint16 AscendingCrc = 0xE80A;
const quint8 AscendingSum = 0xC0;

inline QByteArray highHalf() // bytes 0x80 .. 0xFF
{
    QByteArray data;
    for (int i = 128; i < 256; ++i)
        data.append(char(i));
    return data;
}
const quint16 HighHalfCrc = 0x53E8;
const quint8 HighHalfSum = 0xC0;

inline QByteArray fill() { return QByteArray(128, '\x1a'); }
const quint16 FillCrc = 0xF8B0;
const quint8 FillSum = 0x00;

inline QByteArray header(int block)
{
    QByteArray packet;
    packet.append(SOH);
    packet.append(char(block));
    packet.append(char(255 - block));
    return packet;
}

inline QByteArray crcPacket(int block, const QByteArray &data, quint16 crc)
{
    return header(block) + data + char(crc >> 8) + char(crc & 0xff);
}

inline QByteArray sumPacket(int block, const QByteArray &data, quint8 sum)
{
    return header(block) + data + char(sum);
}

} // namespace Vectors

#endif
