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

#endif
