#include "mpthread.h"

#include "engine_wait.h"
#include "qextserialport.h"
#include "reply_text.h"
#include "timing.h"

#include <QDebug>

#include <array>
#include <cstdint>

namespace {

const char SOH = 0x01;
const char EOT = 0x04;
const char ACK = 0x06;
const char NAK = 0x15;
const char CAN = 0x18;
const char PAD = 0x1A;
const int block_size = 128;

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit first.
constexpr std::array<uint16_t, 256> make_crc_table()
{
    std::array<uint16_t, 256> table {};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> crc_table = make_crc_table();

uint16_t crc16(const char *data, int len)
{
    uint16_t crc = 0;
    for (int i = 0; i < len; ++i) {
        const uint8_t index = static_cast<uint8_t>((crc >> 8) ^ static_cast<uint8_t>(data[i]));
        crc = static_cast<uint16_t>((crc << 8) ^ crc_table[index]);
    }
    return crc;
}

uint8_t checksum(const char *data, int len)
{
    uint8_t sum = 0;
    for (int i = 0; i < len; ++i)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(data[i]));
    return sum;
}

QByteArray make_packet(uint8_t number, const char *data, int count, bool crc_mode)
{
    QByteArray packet;
    packet.reserve(3 + block_size + 2);
    packet.append(SOH);
    packet.append(static_cast<char>(number));
    packet.append(static_cast<char>(255 - number));
    packet.append(data, count);
    packet.append(block_size - count, PAD);
    const char *field = packet.constData() + 3;
    if (crc_mode) {
        const uint16_t crc = crc16(field, block_size);
        packet.append(static_cast<char>(crc >> 8));
        packet.append(static_cast<char>(crc & 0xFF));
    } else {
        packet.append(static_cast<char>(checksum(field, block_size)));
    }
    return packet;
}

} // namespace

// A stop came while a packet awaited its answer. A receiver may drop what
// arrives before it has answered, so the cancel waits for that answer, or
// for a short while when none comes.
void MPThread::await_answer_after_stop()
{
    PollLimit limit(wait.get(), Wait::xmodem_stop_answer, Timing::xmodem_stop_answer_ms / Timing::byte_poll_ms);
    while (serial_open() && serial_port->bytesAvailable() <= 0 && limit.next())
        wait->wait_for_input_after_stop(Wait::xmodem_stop_answer, serial_port);
}

void MPThread::xmodem_cancel()
{
    serial_write_byte(CAN);
    serial_write_byte(CAN);
    serial_write_byte(CAN);
}

// Sends one image with XMODEM (128-byte blocks). Returns the bytes
// acknowledged, or -1 cancelled by the receiver, -2 no start character,
// -4 a block refused 25 times, -5 no "OK" after the end of transmission.
// A stop ends the transfer with the code of the step it comes in: -2 while
// waiting for the start character, -4 while sending blocks, -5 while
// waiting for the "OK"; the first two send three CAN.
int MPThread::xmodem_transmit(const char *data, int len)
{
    emit ui_debug(QStringLiteral("Send Image File length = %1").arg(len));
    serial_clear();
    emit ui_debug(QStringLiteral("wait for sync signal..."));

    bool crc_mode = false;
    bool synced = false;
    for (int attempt = 0; attempt < Timing::xmodem_sync_tries && !synced; ++attempt) {
        qDebug() << "sync try=" << attempt;
        const int c = serial_read_byte(Timing::xmodem_sync_polls, Wait::xmodem_start);
        if (stop_requested())
            break;
        if (c == 'C') {
            qDebug() << "xmodem recv init =" << QStringLiteral("C");
            crc_mode = true;
            synced = true;
        } else if (c == NAK) {
            synced = true;
        } else if (c == CAN) {
            if (serial_read_byte(Timing::xmodem_sync_polls, Wait::xmodem_second_can) == CAN) {
                serial_write_byte(ACK);
                serial_clear();
                qDebug() << "canceled by remote";
                return -1;
            }
        } else if (c >= 0) {
            qDebug() << "xmodem recv init =" << c;
        }
    }
    if (!synced) {
        xmodem_cancel();
        serial_clear();
        emit ui_debug(QStringLiteral("xmodem no sync detected, fail"));
        return -2;
    }

    uint8_t number = 1;
    int acknowledged = 0;
    int remaining = len;
    int since_report = 0;
    while (remaining >= 0) {
        const int count = qMin(remaining, block_size);
        const QByteArray packet = make_packet(number, data + acknowledged, count, crc_mode);
        int failed = 0;
        for (;;) {
            serial_write(packet);
            int answer = serial_read_byte(Timing::xmodem_answer_polls, Wait::xmodem_answer);
            if (stop_requested()) {
                if (answer < 0)
                    await_answer_after_stop();
                xmodem_cancel();
                return -4;
            }
            if (answer == ACK)
                break;
            if (answer == CAN) {
                answer = serial_read_byte(Timing::xmodem_sync_polls, Wait::xmodem_second_can);
                if (answer == CAN) {
                    serial_write_byte(ACK);
                    return -1;
                }
            }
            if (++failed >= Timing::xmodem_max_sends || stop_requested()) {
                xmodem_cancel();
                return -4;
            }
            qDebug() << "Retry for" << failed;
        }
        ++number;
        acknowledged += block_size;
        remaining -= block_size;
        if (++since_report == Timing::xmodem_progress_blocks) {
            emit ui_set_progress(acknowledged);
            since_report = 0;
        }
    }

    serial_write_byte(EOT);
    PollLimit limit(wait.get(), Wait::xmodem_end_reply, Timing::xmodem_end_polls);
    // A module that went away after EOT will never answer: no wait for it.
    while (!stop_requested() && serial_open() && limit.next()) {
        pause(Wait::xmodem_end_reply);
        const QString reply = reply_text(serial_read_all());
        if (reply.contains(QLatin1String("OK"))) {
            emit ui_debug(reply);
            qDebug() << "xmodem ok";
            return acknowledged;
        }
    }
    return -5;
}
