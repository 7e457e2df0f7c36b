/*
 * Simulates a module's boot monitor on the far end of a serial line: bytes fed to receive() either
 * build CR-terminated command lines or, after "xr", an XMODEM reception, and advance() acts on the
 * deadlines that nextDeadline() reports. A state machine runs Command, AwaitPacket, InPacket and
 * Cancelling; every state other than Command falls back to it through leaveReception(). Answers
 * are queued as timed chunks for the caller to take with takeOutput(), and a ModuleConfig injects
 * faults such as silence, held or split replies, odd block answers and unplug requests. Commands,
 * events and a simulated flash are kept for inspection.
 */
#include "bootmonitor.h"

#include "xmodemcheck.h"

#include <algorithm>

namespace {

// XMODEM control bytes: SOH opens a packet, EOT ends the transfer, ACK and NAK answer a packet,
// CAN cancels.
const char SOH = 0x01;
const char EOT = 0x04;
const char ACK = 0x06;
const char NAK = 0x15;
const char CAN = 0x18;

const QByteArray Ok = "OK\r\n";
const QByteArray Err = "ERR\r\n";
const QByteArray Prompt = "\r\n> ";

// A command line keeps at most MaxLine bytes before its CR; each packet carries DataSize data
// bytes.
const int MaxLine = 256;
const int DataSize = 128;

// A packet cut short is dropped and answered with NAK after this pause.
const std::chrono::milliseconds PacketTimeout(1000);
// After two CAN from the sender, a third one is awaited this long.
const std::chrono::milliseconds CancelWait(100);

// "fe" names every erase command, "mac 1" only that one.
bool matches(const QByteArray &command, const QByteArray &name)
{
    // For example "fe 0 10" matches "fe", but "fex" does not.
    return command == name || command.startsWith(name + ' ');
}

bool matchesAny(const QByteArray &command, const QList<QByteArray> &names)
{
    for (const QByteArray &name : names) {
        if (matches(command, name))
            return true;
    }
    return false;
}

// One to eight hexadecimal digits, nothing else.
bool parseHex(const QByteArray &text, quint32 *value)
{
    // At most eight digits, so the result fits in 32 bits without wrapping: "1A0" gives 416,
    // "ffffffff" the largest.
    if (text.isEmpty() || text.size() > 8)
        return false;
    quint32 result = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        result = result * 16 + static_cast<quint32>(digit);
    }
    *value = result;
    return true;
}

bool inFlash(quint32 address, quint32 length)
{
    // Summed in 64 bits so that address ffffffff with length 2 cannot wrap to 1 and pass; a range
    // ending exactly at FlashSize is accepted.
    return quint64(address) + quint64(length) <= quint64(BootMonitor::FlashSize);
}

bool isControl(char c)
{
    const auto byte = static_cast<quint8>(c);
    return byte < 0x20 || byte == 0x7f;
}

} // namespace

// Flash starts erased, every byte 0xff.
BootMonitor::BootMonitor()
    : flashBytes(FlashSize, '\xff')
{
}

const ModuleConfig &BootMonitor::config() const
{
    return cfg;
}

void BootMonitor::setConfig(const ModuleConfig &config)
{
    cfg = config;
}

void BootMonitor::receive(char byte, Time now)
{
    if (unplugged)
        return;
    // The LF that follows a command's CR is swallowed and added to that command's transcript line.
    // AwaitPacket is included because "xr" switches to it right at the CR. Any other byte clears
    // afterCr.
    if (afterCr && byte == '\n' && (state == State::Command || state == State::AwaitPacket)) {
        afterCr = false;
        if (!commandLog.isEmpty())
            commandLog.last().append('\n');
        return;
    }
    afterCr = false;
    if (state == State::Command)
        commandByte(byte, now);
    else
        receiveByte(byte, now);
}

// Handles expired deadlines in order: the cancel wait, a partial packet (dropped and NAKed), the
// silence limit, then a repeated start character.
void BootMonitor::advance(Time now)
{
    if (unplugged || state == State::Command)
        return;
    if (state == State::Cancelling && cancelEnd <= now) {
        finishSenderCancel();
        return;
    }
    if (state == State::InPacket && packetEnd <= now) {
        // Block number from the packet's second byte, or -1 when only SOH arrived.
        const int block = packet.size() > 1 ? static_cast<quint8>(packet.at(1)) : -1;
        record(XmodemEvent::BlockCorrupt, block);
        packet.clear();
        state = State::AwaitPacket;
        send(QByteArray(1, NAK), now);
        record(XmodemEvent::BlockNaked, block);
    }
    if (silenceEnd <= now) {
        record(XmodemEvent::TimedOut);
        leaveReception();
        return;
    }
    if (state == State::AwaitPacket && startPending && nextStart <= now) {
        send(QByteArray(1, startCharacter()), now);
        // At least 1 ms, so a zero or negative interval still moves the deadline forward.
        nextStart = now + std::chrono::milliseconds(std::max(1, cfg.startIntervalMs));
    }
}

// The earliest time at which advance() would act; none while taking commands or after an unplug.
std::optional<BootMonitor::Time> BootMonitor::nextDeadline() const
{
    if (unplugged || state == State::Command)
        return std::nullopt;
    Time next = silenceEnd;
    if (state == State::Cancelling)
        next = std::min(next, cancelEnd);
    if (state == State::InPacket)
        next = std::min(next, packetEnd);
    if (state == State::AwaitPacket && startPending)
        next = std::min(next, nextStart);
    return next;
}

// Leaves the queue empty; chunk times may lie after the current time (erase delay, gaps).
QList<BootMonitor::Chunk> BootMonitor::takeOutput()
{
    QList<Chunk> result;
    result.swap(output);
    return result;
}

bool BootMonitor::wantsUnplug() const
{
    return unplugRequest && !unplugged;
}

// From here on receive(), advance() and send() do nothing, and queued output and a held reply are
// dropped.
void BootMonitor::markUnplugged()
{
    if (unplugged)
        return;
    unplugged = true;
    state = State::Command;
    output.clear();
    holdingApReply = false;
    record(XmodemEvent::Unplugged);
}

const QList<QByteArray> &BootMonitor::transcript() const
{
    return commandLog;
}

const QList<XmodemEvent> &BootMonitor::events() const
{
    return eventLog;
}

int BootMonitor::eventCount(XmodemEvent::Type type) const
{
    // A type never recorded counts 0.
    return eventCounts.value(type);
}

quint64 BootMonitor::commandCount() const
{
    return commands;
}

const QByteArray &BootMonitor::lastCommand() const
{
    return lastCommandLine;
}

int BootMonitor::lastAnswerBytes() const
{
    return lastAnswer;
}

void BootMonitor::releaseHeldReply(Time now)
{
    if (!holdingApReply)
        return;
    holdingApReply = false;
    send(heldApReply, now);
}

const QByteArray &BootMonitor::image() const
{
    return lastImage;
}

bool BootMonitor::hasImage() const
{
    return imageReady;
}

const QByteArray &BootMonitor::flash() const
{
    return flashBytes;
}

int BootMonitor::rebootCount() const
{
    return reboots;
}

// Flash, the last image and the command count are left as they are.
void BootMonitor::clearRecords()
{
    commandLog.clear();
    eventLog.clear();
    eventCounts.clear();
    reboots = 0;
}

// ---- commands ----

void BootMonitor::commandByte(char byte, Time now)
{
    // The CR is kept in the line; answerCommand() cuts the last byte off.
    if (byte == '\r') {
        line.append(byte);
        runCommand(now);
        return;
    }
    // Leftovers of a transfer (the sender's ACK to a cancel, a CAN beyond
    // the second) are not part of any command.
    if (isControl(byte)) {
        record(XmodemEvent::StrayByte, -1, static_cast<quint8>(byte));
        return;
    }
    // Bytes past MaxLine are dropped, but the shortened line still runs at the CR.
    if (line.size() < MaxLine)
        line.append(byte);
}

void BootMonitor::runCommand(Time now)
{
    const QByteArray raw = line;
    line.clear();
    commandLog.append(raw);
    afterCr = true;
    ++commands;
    lastCommandLine = raw;
    // lastAnswer counts only bytes sent at or before the command's time during answerCommand();
    // delayed chunks (erase delay, the part after a gap) are left out.
    lastAnswer = 0;
    answering = true;
    answerTime = now;
    answerCommand(raw, now);
    answering = false;
}

void BootMonitor::answerCommand(const QByteArray &raw, Time now)
{
    // A held AP MAC reply goes out first, ahead of any answer to the new command.
    if (holdingApReply) {
        holdingApReply = false;
        send(heldApReply, now);
    }

    // Strips the CR and collapses whitespace: "  fe  0   10\r" becomes "fe 0 10".
    const QByteArray command = raw.left(raw.size() - 1).simplified();
    // Precedence: unplug request, silent commands, configured replies, then built-ins. "xr" skips
    // configured replies so it always starts reception; its reply is used by endReception().
    if (!cfg.unplugOnCommand.isEmpty() && matches(command, cfg.unplugOnCommand)) {
        unplugRequest = true;
        return;
    }
    if (matchesAny(command, cfg.silentCommands))
        return;
    if (command != "xr") {
        for (auto it = cfg.replies.cbegin(); it != cfg.replies.cend(); ++it) {
            if (matches(command, it.key())) {
                send(it.value(), now);
                return;
            }
        }
    }

    const QList<QByteArray> words = command.split(' ');
    if (command.isEmpty())
        send(Prompt, now);
    else if (command == "mac 0")
        answerMac(true, command, now);
    else if (command == "mac 1")
        answerMac(false, command, now);
    else if (command == "xr")
        startReception(now);
    else if (words.first() == "fe")
        erase(words, command, now);
    else if (words.first() == "fw")
        write(words, command, now);
    else if (command == "r 0")
        ++reboots;
    else
        send(Err, now);
}

void BootMonitor::answerMac(bool ap, const QByteArray &command, Time now)
{
    // The AP address always uses "mac:"; the station address uses "MAC:" except on the
    // FirmwareOnly variant.
    const bool lowerCase = ap || cfg.variant == ModuleConfig::FirmwareOnly;
    const QByteArray text = ModuleConfig::macReply(lowerCase ? "mac:" : "MAC:",
                                                   ap ? cfg.apMac : cfg.staMac);
    // The held reply waits for the next command or releaseHeldReply().
    if (ap && cfg.lateApReply) {
        heldApReply = text;
        holdingApReply = true;
        return;
    }
    sendOk(command, text, now);
}

void BootMonitor::erase(const QList<QByteArray> &words, const QByteArray &command, Time now)
{
    quint32 address = 0;
    quint32 length = 0;
    if (words.size() != 3 || !parseHex(words.at(1), &address) || !parseHex(words.at(2), &length)
            || !inFlash(address, length)) {
        send(Err, now);
        return;
    }
    // The range was checked by inFlash(); OK is sent after eraseDelayMs, a negative delay counting
    // as 0.
    std::fill(flashBytes.begin() + address, flashBytes.begin() + address + length, '\xff');
    sendOk(command, Ok, now + std::chrono::milliseconds(std::max(0, cfg.eraseDelayMs)));
}

void BootMonitor::write(const QList<QByteArray> &words, const QByteArray &command, Time now)
{
    quint32 address = 0;
    quint32 length = 0;
    // The third word must parse as hex but is not used further.
    quint32 unused = 0;
    if (words.size() != 4 || !parseHex(words.at(1), &address) || !parseHex(words.at(2), &length)
            || !parseHex(words.at(3), &unused) || !inFlash(address, length) || !imageReady
            || quint32(lastImage.size()) < length) {
        send(Err, now);
        return;
    }
    // Bytes are ANDed in, so bits only go from 1 to 0: 0xf0 written over 0x3c gives 0x30. Data
    // comes from the start of the last image, which must hold at least length bytes.
    for (quint32 i = 0; i < length; ++i)
        flashBytes[int(address + i)] = char(flashBytes.at(int(address + i)) & lastImage.at(int(i)));
    sendOk(command, Ok, now);
}

// ---- XMODEM reception ----

char BootMonitor::startCharacter() const
{
    return crcMode ? 'C' : NAK;
}

int BootMonitor::packetLength() const
{
    // 133 bytes in CRC mode (SOH, block, complement, 128 data, two CRC bytes), 132 with a
    // checksum.
    return 3 + DataSize + (crcMode ? 2 : 1);
}

void BootMonitor::startReception(Time now)
{
    state = State::AwaitPacket;
    // nakStart selects checksum mode, announced with NAK instead of 'C'.
    crcMode = !cfg.nakStart;
    expectedBlock = 1;
    anyStored = false;
    packet.clear();
    received.clear();
    lastImage.clear();
    imageReady = false;
    packets = 0;
    faultAnswersLeft = cfg.blockFault.times;
    cancelCount = 0;
    silenceEnd = now + std::chrono::milliseconds(cfg.receiveSilenceMs);
    nextStart = now + std::chrono::milliseconds(std::max(1, cfg.startIntervalMs));
    startPending = true;
    record(XmodemEvent::Started, -1, static_cast<quint8>(startCharacter()));

    // With NoiseBeforeStart, startPending stays true, so advance() still sends start characters
    // from nextStart. NoStart sends none. CancelAtStart sends two CAN, the second after gap(), and
    // returns to commands at once.
    switch (cfg.startFault) {
    case ModuleConfig::NormalStart:
        send(QByteArray(1, startCharacter()), now);
        break;
    case ModuleConfig::NoiseBeforeStart:
        send(cfg.startNoise, now);
        break;
    case ModuleConfig::NoStart:
        startPending = false;
        break;
    case ModuleConfig::CancelAtStart:
        send(QByteArray(1, CAN), now);
        send(QByteArray(1, CAN), now + gap());
        record(XmodemEvent::ReceiverCancelled);
        leaveReception();
        break;
    }
}

void BootMonitor::receiveByte(char byte, Time now)
{
    // Every byte during reception restarts the silence limit.
    silenceEnd = now + std::chrono::milliseconds(cfg.receiveSilenceMs);
    switch (state) {
    case State::InPacket:
        packet.append(byte);
        packetEnd = now + PacketTimeout;
        // Each byte restarts the packet timeout; a complete packet is judged at once.
        if (packet.size() == packetLength()) {
            state = State::AwaitPacket;
            handlePacket(now);
        }
        return;
    case State::Cancelling:
        // A third CAN ends the cancel at once. Any other byte ends it too and is then handled as a
        // command byte.
        if (byte == CAN) {
            if (++cancelCount >= 3)
                finishSenderCancel();
            return;
        }
        finishSenderCancel();
        commandByte(byte, now);
        return;
    case State::AwaitPacket:
        if (byte == CAN) {
            // Two CAN in a row between packets begin the cancel; any other byte resets the count.
            if (++cancelCount >= 2) {
                state = State::Cancelling;
                cancelEnd = now + CancelWait;
            }
            return;
        }
        cancelCount = 0;
        if (byte == SOH) {
            packet = QByteArray(1, SOH);
            state = State::InPacket;
            // A packet has begun, so start characters stop.
            startPending = false;
            packetEnd = now + PacketTimeout;
        } else if (byte == EOT) {
            endReception(now);
        }
        // Anything else between packets is line noise.
        return;
    case State::Command:
        return;
    }
}

void BootMonitor::handlePacket(Time now)
{
    ++packets;
    const int block = static_cast<quint8>(packet.at(1));
    const int complement = static_cast<quint8>(packet.at(2));
    const QByteArray data = packet.mid(3, DataSize);
    // Block and complement must add to 255, for example 3 and 252. The CRC is read high byte
    // first.
    bool good = block + complement == 255;
    if (crcMode) {
        const quint16 crc = quint16(static_cast<quint8>(packet.at(3 + DataSize)) << 8
                                    | static_cast<quint8>(packet.at(4 + DataSize)));
        good = good && crc == xmodemCrc16(data);
    } else {
        good = good && static_cast<quint8>(packet.at(3 + DataSize)) == xmodemChecksum(data);
    }
    packet.clear();
    record(good ? XmodemEvent::BlockReceived : XmodemEvent::BlockCorrupt, block);

    // Packets are counted whether good or corrupt; an unplug request gets no answer.
    if (cfg.unplugAtPacket == packets) {
        unplugRequest = true;
        return;
    }
    // From packet number blockFault.packet on, the next blockFault.times packets get the fault
    // answer instead of the normal one, good or not, and their data is not stored.
    if (cfg.blockFault.packet > 0 && packets >= cfg.blockFault.packet && faultAnswersLeft > 0) {
        --faultAnswersLeft;
        answerWithFault(block, now);
        return;
    }
    if (!good) {
        send(QByteArray(1, NAK), now);
        record(XmodemEvent::BlockNaked, block);
    } else if (block == expectedBlock) {
        received += data;
        ++expectedBlock;
        anyStored = true;
        send(QByteArray(1, ACK), now);
        record(XmodemEvent::BlockAcked, block);
    } else if (anyStored && block == quint8(expectedBlock - 1)) {
        send(QByteArray(1, ACK), now);
        record(XmodemEvent::BlockRepeated, block);
    } else {
        send(QByteArray(1, NAK), now);
        record(XmodemEvent::BlockNaked, block);
    }
}

void BootMonitor::answerWithFault(int block, Time now)
{
    const char byte = cfg.blockFault.byte;
    switch (cfg.blockFault.kind) {
    case BlockFault::Nak:
        send(QByteArray(1, NAK), now);
        record(XmodemEvent::BlockNaked, block);
        break;
    case BlockFault::Cancel:
        send(QByteArray(1, CAN), now);
        send(QByteArray(1, CAN), now + gap());
        record(XmodemEvent::ReceiverCancelled, block);
        leaveReception();
        break;
    case BlockFault::CanPairTogether:
        // Both CAN go out in one chunk at the same time; unlike Cancel, this and CanThenByte stay
        // in reception.
        send(QByteArray(2, CAN), now);
        record(XmodemEvent::FaultAnswer, block, static_cast<quint8>(CAN));
        break;
    case BlockFault::CanThenByte:
        send(QByteArray(1, CAN), now);
        send(QByteArray(1, byte), now + gap());
        record(XmodemEvent::FaultAnswer, block, static_cast<quint8>(CAN));
        break;
    case BlockFault::Byte:
        send(QByteArray(1, byte), now);
        record(XmodemEvent::FaultAnswer, block, static_cast<quint8>(byte));
        break;
    }
}

void BootMonitor::endReception(Time now)
{
    record(XmodemEvent::EndOfTransmission);
    // The image is every stored block in full, so its size is a multiple of 128.
    lastImage = received;
    imageReady = true;
    leaveReception();
    const auto reply = cfg.replies.constFind("xr");
    if (reply != cfg.replies.cend())
        send(reply.value(), now);
    else
        sendOk("xr", Ok, now);
    record(XmodemEvent::Completed, -1, lastImage.size());
}

void BootMonitor::finishSenderCancel()
{
    record(XmodemEvent::SenderCancelled, -1, cancelCount);
    leaveReception();
}

void BootMonitor::leaveReception()
{
    state = State::Command;
    startPending = false;
    cancelCount = 0;
    packet.clear();
}

// ---- output ----

void BootMonitor::send(const QByteArray &bytes, Time at)
{
    // A silent module sends nothing at all, and empty chunks are dropped.
    if (cfg.silent || bytes.isEmpty() || unplugged)
        return;
    output.append(Chunk{bytes, at});
    if (answering && at <= answerTime)
        lastAnswer += bytes.size();
}

// `text` holds "OK"; the faults set for `command` decide how it goes out.
void BootMonitor::sendOk(const QByteArray &command, QByteArray text, Time at)
{
    // With both faults set for the command, "OK\r\n" goes out as "\0O" and then, after gap(),
    // "K\r\n".
    int position = text.indexOf("OK");
    if (matchesAny(command, cfg.nulBeforeOk)) {
        text.insert(position, '\0');
        ++position;
    }
    if (matchesAny(command, cfg.splitOk)) {
        send(text.left(position + 1), at);
        send(text.mid(position + 1), at + gap());
    } else {
        send(text, at);
    }
}

void BootMonitor::record(XmodemEvent::Type type, int block, int value)
{
    XmodemEvent event;
    event.type = type;
    event.block = block;
    event.value = value;
    eventLog.append(event);
    ++eventCounts[type];
}

std::chrono::milliseconds BootMonitor::gap() const
{
    // A negative gap counts as 0.
    return std::chrono::milliseconds(std::max(0, cfg.gapMs));
}
