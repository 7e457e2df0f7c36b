#ifndef XMODEMEVENT_H
#define XMODEMEVENT_H

// One step of the imitated module's XMODEM receiver, as recorded for tests.
struct XmodemEvent
{
    enum Type {
        Started,           // "xr" received; value: the start character chosen ('C' or NAK 0x15)
        BlockReceived,     // a whole packet whose header and check are right; block: its number
        BlockCorrupt,      // a whole packet with a wrong complement or check, or cut short
        BlockAcked,        // the expected block, stored and acknowledged
        BlockRepeated,     // the previous block again, acknowledged but not stored twice
        BlockNaked,        // a packet answered with NAK (corrupt, out of order or injected)
        FaultAnswer,       // a packet answered by an injected fault; value: its first byte
        ReceiverCancelled, // the module cancelled with two CAN in two writes
        SenderCancelled,   // the sender aborted; value: the count of CAN bytes seen
        EndOfTransmission, // EOT received
        Completed,         // the text after EOT was sent; value: the bytes of the image
        TimedOut,          // reception given up after the silence limit
        StrayByte,         // a control byte that came while at the prompt; value: the byte
        Unplugged          // the pseudo-terminal was closed
    };

    Type type = Started;
    int block = -1; // block number as received, -1 where none applies
    int value = 0;
};

inline bool operator==(const XmodemEvent &a, const XmodemEvent &b)
{
    return a.type == b.type && a.block == b.block && a.value == b.value;
}

#endif
