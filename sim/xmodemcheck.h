#ifndef XMODEMCHECK_H
#define XMODEMCHECK_H

#include <QByteArray>
#include <QtGlobal>

// The two checks an XMODEM block can carry, computed here bit by bit so
// that they stay independent of the sender's table-driven code.

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no
// final XOR. The CRC of "123456789" is 0x31C3.
quint16 xmodemCrc16(const QByteArray &data);

// The sum of the bytes modulo 256.
quint8 xmodemChecksum(const QByteArray &data);

#endif
