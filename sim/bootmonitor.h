#ifndef BOOTMONITOR_H
#define BOOTMONITOR_H

#include "moduleconfig.h"
#include "xmodemevent.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <chrono>
#include <optional>

// The module's boot monitor as a plain state machine, without any I/O and
// without locking: bytes go in with the time they arrived, answers come out
// as chunks, each to be written to the line by itself, not before its time.
// ModuleSim runs it on a pseudo-terminal; tests of the receiver drive it
// directly with times of their own.
//
// Commands are lines ended by "\r" (a "\n" right after belongs to the same
// command). Answers:
//   "mac 0"            "mac:" + AP address + "\r\nOK\r\n"
//   "mac 1"            "MAC:" (or "mac:" for the firmware-only variant) + STA address + "\r\nOK\r\n"
//   "xr"               XMODEM reception; after EOT "OK\r\n"
//   "fe <addr> <len>"  erase to 0xFF; "OK\r\n", or "ERR\r\n" for bad operands or a range outside the flash
//   "fw <addr> <len> <x>"  write the first <len> bytes of the last received image;
//                      "OK\r\n", or "ERR\r\n" without such an image or for a range outside the flash
//   "r 0"              counted as a reboot; no answer
//   bare "\r"          the prompt "\r\n> "
//   anything else      "ERR\r\n"
// Operands are hexadecimal digits without prefix. The flash is NOR flash:
// writing can only clear bits, so a range is written after it is erased.
class BootMonitor
{
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    struct Chunk
    {
        QByteArray bytes;
        Time notBefore;
    };

    static constexpr int FlashSize = 0x100000;

    BootMonitor();

    const ModuleConfig &config() const;
    void setConfig(const ModuleConfig &config);

    // One byte arrived from the line at `now`.
    void receive(char byte, Time now);
    // Runs what is due by `now` (start characters, time limits).
    void advance(Time now);
    // When advance() has something to do next; none when idle.
    std::optional<Time> nextDeadline() const;
    // The answers produced so far, in order; the list is emptied.
    QList<Chunk> takeOutput();
    // A configured fault asks for the line to be closed.
    bool wantsUnplug() const;
    // The line is gone: nothing more is received or sent.
    void markUnplugged();

    // Sends the held "mac 0" answer now instead of with the next command.
    void releaseHeldReply(Time now);

    const QList<QByteArray> &transcript() const;
    const QList<XmodemEvent> &events() const;
    int eventCount(XmodemEvent::Type type) const;
    // Commands received since construction (clearRecords() keeps counting),
    // the last of them, and the bytes that went out at once in answer to it.
    quint64 commandCount() const;
    const QByteArray &lastCommand() const;
    int lastAnswerBytes() const;
    const QByteArray &image() const;
    bool hasImage() const;
    const QByteArray &flash() const;
    int rebootCount() const;
    // Forgets the transcript, the events and the reboot count.
    void clearRecords();

private:
    enum class State { Command, AwaitPacket, InPacket, Cancelling };

    void commandByte(char byte, Time now);
    void runCommand(Time now);
    void answerCommand(const QByteArray &raw, Time now);
    void answerMac(bool ap, const QByteArray &command, Time now);
    void erase(const QList<QByteArray> &words, const QByteArray &command, Time now);
    void write(const QList<QByteArray> &words, const QByteArray &command, Time now);

    void startReception(Time now);
    void receiveByte(char byte, Time now);
    void handlePacket(Time now);
    void answerWithFault(int block, Time now);
    void endReception(Time now);
    void finishSenderCancel();
    void leaveReception();
    char startCharacter() const;
    int packetLength() const;

    void send(const QByteArray &bytes, Time at);
    void sendOk(const QByteArray &command, QByteArray text, Time at);
    void record(XmodemEvent::Type type, int block = -1, int value = 0);
    std::chrono::milliseconds gap() const;

    ModuleConfig cfg;
    QByteArray flashBytes;
    QList<QByteArray> commandLog;
    QList<XmodemEvent> eventLog;
    QMap<int, int> eventCounts;
    quint64 commands = 0;
    QByteArray lastCommandLine;
    int lastAnswer = 0;
    bool answering = false; // a command is being answered; send() counts its bytes
    Time answerTime;
    QByteArray lastImage;
    bool imageReady = false;
    int reboots = 0;

    QList<Chunk> output;
    bool unplugRequest = false;
    bool unplugged = false;
    QByteArray heldApReply;
    bool holdingApReply = false;

    State state = State::Command;
    QByteArray line;
    bool afterCr = false;

    bool crcMode = true;
    bool startPending = false;
    quint8 expectedBlock = 1;
    bool anyStored = false;
    QByteArray packet;
    QByteArray received;
    int packets = 0;
    int faultAnswersLeft = 0;
    int cancelCount = 0;
    Time nextStart;
    Time silenceEnd;
    Time packetEnd;
    Time cancelEnd;
};

#endif
