/*
 * Computes the two XMODEM block checks bit by bit: a CRC-16 with polynomial 0x1021 starting from
 * zero, and a byte sum that wraps at 256.
 */
#include "xmodemcheck.h"

quint16 xmodemCrc16(const QByteArray &data)
{
    quint16 crc = 0;
    for (const char c : data) {
        crc ^= static_cast<quint16>(static_cast<quint8>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // A set top bit is shifted out, so the polynomial is folded in: 0x8000 becomes 0x1021
            // after one step.
            if (crc & 0x8000)
                crc = static_cast<quint16>((crc << 1) ^ 0x1021);
            else
                crc = static_cast<quint16>(crc << 1);
        }
    }
    return crc;
}

quint8 xmodemChecksum(const QByteArray &data)
{
    quint8 sum = 0;
    // The cast keeps the sum modulo 256: 0xFF plus 0x02 gives 0x01.
    for (const char c : data)
        sum = static_cast<quint8>(sum + static_cast<quint8>(c));
    return sum;
}
