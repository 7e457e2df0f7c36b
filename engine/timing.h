#ifndef TIMING_H
#define TIMING_H

// Every pause and poll limit of the engine, in one place.
namespace Timing {

// Worker loop
constexpr int idle_look_ms = 20;        // pause before every look at the request
constexpr int mac_attempts = 5;         // MAC read attempts per run
constexpr int mac_retry_pause_ms = 100; // pause after every failed attempt

// MAC read
constexpr int mac_settle_ms = 30; // pause before the first drain
constexpr int reply_pause_ms = 10; // pause between a command and its reply read

// Download phase
constexpr int wake_pause_ms = 10; // pause after the opening carriage return

// Serial byte read
constexpr int byte_poll_ms = 1; // one poll of serial_read_byte

// XMODEM sender
constexpr int xmodem_sync_polls = 38528;   // each try at the start character, and a second CAN
constexpr int xmodem_sync_tries = 16;
constexpr int xmodem_answer_polls = 10000; // answer to a packet
constexpr int xmodem_max_sends = 25;       // sends of one block before giving up
constexpr int xmodem_end_polls = 5000;     // reply holding "OK" after EOT
constexpr int xmodem_end_poll_ms = 2;
constexpr int xmodem_progress_blocks = 50;
constexpr int xmodem_stop_answer_ms = 20;  // after a stop, longest wait for the answer to the packet in flight

// Erase and write replies
constexpr int reply_wait_polls = 3000;
constexpr int reply_wait_poll_ms = 2;

} // namespace Timing

// Every wait of the engine by name. Each pause and each poll says which
// wait it belongs to, so that waits of the same length can still be told
// apart.
enum class Wait {
    idle_look,          // pause before a look at the request
    mac_settle,         // pause before the MAC read drains the input
    mac_reply,          // pause between "mac 0" or "mac 1" and the read of its reply
    mac_retry,          // pause after a failed MAC read attempt
    wake_reply,         // pause between the opening carriage return and the drain of its answer
    byte_poll,          // one poll of a byte read that names no wait of its own
    xmodem_start,       // one poll for the receiver's start character
    xmodem_second_can,  // one poll for the CAN that confirms a cancel
    xmodem_answer,      // one poll for the answer to a packet
    xmodem_stop_answer, // one poll, after a stop, for the answer to the packet in flight
    xmodem_end_reply,   // one poll for the reply to EOT
    erase_reply,        // one poll for the verdict on an erase command
    write_reply,        // one poll for the verdict on a write command
};

namespace Timing {

// How long one pause or one poll of that wait lasts.
constexpr int wait_ms(Wait wait)
{
    switch (wait) {
    case Wait::idle_look:
        return idle_look_ms;
    case Wait::mac_settle:
        return mac_settle_ms;
    case Wait::mac_reply:
        return reply_pause_ms;
    case Wait::mac_retry:
        return mac_retry_pause_ms;
    case Wait::wake_reply:
        return wake_pause_ms;
    case Wait::byte_poll:
    case Wait::xmodem_start:
    case Wait::xmodem_second_can:
    case Wait::xmodem_answer:
    case Wait::xmodem_stop_answer:
        return byte_poll_ms;
    case Wait::xmodem_end_reply:
        return xmodem_end_poll_ms;
    case Wait::erase_reply:
    case Wait::write_reply:
        return reply_wait_poll_ms;
    }
    return 0;
}

} // namespace Timing

#endif
