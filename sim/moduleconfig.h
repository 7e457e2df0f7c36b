#ifndef MODULECONFIG_H
#define MODULECONFIG_H

#include <QByteArray>
#include <QList>
#include <QMap>

// How the imitated module answers one XMODEM packet in place of its normal
// ACK or NAK. The packet is not stored, so the sender has to send it again.
struct BlockFault
{
    enum Kind {
        Nak,             // NAK
        Cancel,          // CAN, a pause of `gapMs`, CAN: a real cancel; reception ends
        CanPairTogether, // CAN CAN in one write; reception goes on
        CanThenByte,     // CAN, a pause of `gapMs`, then `byte`; reception goes on
        Byte             // `byte` alone; reception goes on
    };

    int packet = 0;      // the n-th packet of a reception (1 = first, repeats counted); 0 = off
    int times = 1;       // answer this packet and the next times-1 packets so
    Kind kind = Nak;
    char byte = '\x80';
};

// Everything that decides how the imitated module behaves: the variant, the
// XMODEM start and timing, the line pacing and the faults to show. All
// faults are off by default.
//
// Commands are named in the fault lists by their words without the line end
// and without operands that are not named: "mac 1" stands for that command
// only, "fe" for every erase command, "" for the bare "\r".
//
// Faults, and how to set them:
//   module silent                  silent = true
//   no answer to one command       silentCommands << "mac 1" (or "fe", "fw", "xr" ...)
//   MAC answer without "OK"        replies["mac 1"] = macReply("MAC:", staMac, false)
//   MAC answer of any text         replies["mac 0"] = "mac:..MAC:..\r\nOK\r\n" (both labels,
//                                  a short address, QByteArray("\0mac:...", n) ...)
//   "OK" split over two writes     splitOk << "xr" (text after EOT), "fe", "fw"
//   NUL byte before "OK"           nulBeforeOk << "xr", "fe", "fw"
//   late AP answer                 lateApReply = true: sent when the next command comes
//   no "OK" after EOT              replies["xr"] = QByteArray()
//   "ERR", "ERR" with "OK", "ok"   replies["fe"] = "ERR\r\n", "ERR OK\r\n", "ok\r\n"
//   slow erase answer              eraseDelayMs
//   start of reception             startFault, startNoise
//   answers to a packet            blockFault
//   module unplugged               unplugAtPacket, unplugOnCommand, or ModuleSim::unplug()
struct ModuleConfig
{
    enum Variant {
        FirmwareAndFileSystem, // STA reply labelled "MAC:"
        FirmwareOnly           // STA reply labelled "mac:"
    };
    enum StartFault {
        NormalStart,
        CancelAtStart,    // CAN, a pause of `gapMs`, CAN instead of the start character
        NoiseBeforeStart, // `startNoise` in one write, then the start characters
        NoStart           // no start character at all
    };

    static constexpr int LineBaud = 576000; // the tool's line rate, for `baudRate`

    Variant variant = FirmwareAndFileSystem;
    QByteArray apMac = "AA:BB:CC:DD:EE:F0";
    QByteArray staMac = "AA:BB:CC:DD:EE:F1";

    bool nakStart = false;         // start XMODEM with NAK (checksum) instead of "C" (CRC-16)
    int startIntervalMs = 1000;    // start character repeated at this interval until a block comes
    int receiveSilenceMs = 60000;  // reception given up after this long without a byte

    // Line pacing in both directions, 10 bits a byte; 0 = none (replies are
    // immediate). ModuleConfig::LineBaud models the tool's line.
    int baudRate = 0;

    // ---- faults ----
    bool silent = false;                 // nothing at all is sent
    QList<QByteArray> silentCommands;    // no answer to these, and they are not carried out
    // Raw text sent in place of the normal answer; the command is not
    // carried out. For "xr" it is the text sent after EOT, the reception
    // itself being normal: an empty text there means no "OK" after EOT.
    QMap<QByteArray, QByteArray> replies;
    QList<QByteArray> splitOk;           // their "OK" goes out as "O", a pause of `gapMs`, "K..."
    QList<QByteArray> nulBeforeOk;       // a NUL byte right before their "OK"
    bool lateApReply = false;            // the "mac 0" answer is held until the next command has come
    int eraseDelayMs = 0;                // the erase answer comes this late
    StartFault startFault = NormalStart;
    QByteArray startNoise = "\x80\xff";
    BlockFault blockFault;
    int unplugAtPacket = 0;              // the module vanishes when the n-th packet of a reception comes
    QByteArray unplugOnCommand;          // the module vanishes when this command comes; empty = off
    int gapMs = 20;                      // pause inside split answers and two-write cancels

    // The text of a MAC reply: the label, the address right after it, and
    // "OK" unless withOk is false. Useful for building `replies`.
    static QByteArray macReply(const QByteArray &label, const QByteArray &address,
                               bool withOk = true)
    {
        QByteArray reply = label + address + "\r\n";
        if (withOk)
            reply += "OK\r\n";
        return reply;
    }
};

#endif
