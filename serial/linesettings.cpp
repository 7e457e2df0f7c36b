/*
 * Turns PortSettings into a raw termios setup and checks a termios read back from the driver
 * against it, giving one readable text per mismatch. One table ties each supported rate to its
 * terminal speed code and is read both ways: codeFor when applying, rateText when reporting.
 * lineSettingsDifferences builds its wanted setup by running lineSettingsApply on a zeroed
 * termios, so the check compares against exactly the flags an apply would set. A rate missing from
 * the table fails the apply and comes back as the single text "speed N not possible".
 */
#include "linesettings.h"

namespace {

struct Rate
{
    long rate;
    speed_t code;
};

// A rate not listed here, for example 250000, gets B0 from codeFor and is refused by
// lineSettingsApply.
const Rate rates[] = {
    { 9600, B9600 },     { 19200, B19200 },   { 38400, B38400 },     { 57600, B57600 },
    { 115200, B115200 }, { 230400, B230400 }, { 460800, B460800 },   { 500000, B500000 },
    { 576000, B576000 }, { 921600, B921600 }, { 1000000, B1000000 },
};

speed_t codeFor(long rate)
{
    for (const Rate &entry : rates) {
        if (entry.rate == rate)
            return entry.code;
    }
    // B0 is the hang-up code and no entry of the table, so it can stand for "no such rate".
    return B0;
}

QString rateText(speed_t code)
{
    for (const Rate &entry : rates) {
        if (entry.code == code)
            return QString::number(entry.rate);
    }
    // A code outside the table is shown by its raw value, so an unexpected driver rate is still
    // reported.
    return QStringLiteral("code %1").arg(code);
}

tcflag_t sizeFlag(DataBitsType bits)
{
    switch (bits) {
    case DATA_5: return CS5;
    case DATA_6: return CS6;
    case DATA_7: return CS7;
    case DATA_8: break;
    }
    // DATA_8 and any value outside the enumeration give CS8.
    return CS8;
}

QString sizeText(tcflag_t flag)
{
    switch (flag) {
    case CS5: return QStringLiteral("5");
    case CS6: return QStringLiteral("6");
    case CS7: return QStringLiteral("7");
    default: break;
    }
    return QStringLiteral("8");
}

QString parityText(tcflag_t cflag)
{
    if (!(cflag & PARENB))
        return QStringLiteral("none");
    return (cflag & PARODD) ? QStringLiteral("odd") : QStringLiteral("even");
}

QString parityText(ParityType parity)
{
    switch (parity) {
    case PAR_ODD: return QStringLiteral("odd");
    case PAR_EVEN: return QStringLiteral("even");
    case PAR_NONE: break;
    }
    return QStringLiteral("none");
}

QString flowText(const termios &tio)
{
    if (tio.c_cflag & CRTSCTS)
        return (tio.c_iflag & (IXON | IXOFF)) ? QStringLiteral("hardware and XON/XOFF")
                                              : QStringLiteral("hardware");
    return (tio.c_iflag & (IXON | IXOFF)) ? QStringLiteral("XON/XOFF") : QStringLiteral("off");
}

QString flowText(FlowType flow)
{
    switch (flow) {
    case FLOW_HARDWARE: return QStringLiteral("hardware");
    case FLOW_XONXOFF: return QStringLiteral("XON/XOFF");
    case FLOW_OFF: break;
    }
    return QStringLiteral("off");
}

QString difference(const char *what, const QString &actual, const QString &wanted)
{
    return QStringLiteral("%1 %2 instead of %3").arg(QLatin1String(what), actual, wanted);
}

} // namespace

bool lineSettingsApply(termios *tio, const PortSettings &settings)
{
    const speed_t speed = codeFor(settings.BaudRate);
    if (speed == B0)
        return false;

    // Each field is cleared before its bits are set, so bits already in tio (stop bits, parity,
    // hardware flow) cannot outlive the new settings.
    cfmakeraw(tio);
    tio->c_cflag |= CLOCAL | CREAD;
    tio->c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio->c_cflag |= sizeFlag(settings.DataBits);
    if (settings.Parity != PAR_NONE)
        tio->c_cflag |= PARENB;
    if (settings.Parity == PAR_ODD)
        tio->c_cflag |= PARODD;
    if (settings.StopBits == STOP_2)
        tio->c_cflag |= CSTOPB;
    if (settings.FlowControl == FLOW_HARDWARE)
        tio->c_cflag |= CRTSCTS;
    tio->c_iflag &= ~(IXON | IXOFF | IXANY);
    if (settings.FlowControl == FLOW_XONXOFF)
        tio->c_iflag |= IXON | IXOFF;
    // With both zero a read returns at once with the bytes already there, or none; callers do
    // their own polling.
    tio->c_cc[VMIN] = 0;
    tio->c_cc[VTIME] = 0;
    cfsetispeed(tio, speed);
    cfsetospeed(tio, speed);
    return true;
}

QStringList lineSettingsDifferences(const PortSettings &settings, const termios &actual)
{
    termios wanted {};
    if (!lineSettingsApply(&wanted, settings))
        return { QStringLiteral("speed %1 not possible").arg(settings.BaudRate) };

    QStringList differences;
    // One rate for both directions: the terminal interface here keeps a
    // single rate code in the control flags.
    const speed_t speed = cfgetospeed(&actual);
    if (speed != cfgetospeed(&wanted))
        differences << difference("speed", rateText(speed), rateText(cfgetospeed(&wanted)));
    if ((actual.c_cflag & CSIZE) != (wanted.c_cflag & CSIZE))
        differences << difference("character size", sizeText(actual.c_cflag & CSIZE),
                                  sizeText(wanted.c_cflag & CSIZE));
    // A PARODD bit without PARENB has no effect, so parity counts as different only when one side
    // has parity enabled.
    if ((actual.c_cflag & (PARENB | PARODD)) != (wanted.c_cflag & (PARENB | PARODD))
            && ((actual.c_cflag | wanted.c_cflag) & PARENB))
        differences << difference("parity", parityText(actual.c_cflag), parityText(settings.Parity));
    if ((actual.c_cflag & CSTOPB) != (wanted.c_cflag & CSTOPB))
        differences << difference("stop bits", (actual.c_cflag & CSTOPB) ? QStringLiteral("2") : QStringLiteral("1"),
                                  settings.StopBits == STOP_2 ? QStringLiteral("2") : QStringLiteral("1"));
    // The hardware and XON/XOFF bits are compared together and reported as one difference; IXANY
    // is not compared.
    if ((actual.c_cflag & CRTSCTS) != (wanted.c_cflag & CRTSCTS)
            || (actual.c_iflag & (IXON | IXOFF)) != (wanted.c_iflag & (IXON | IXOFF)))
        differences << difference("flow control", flowText(actual), flowText(settings.FlowControl));
    return differences;
}
