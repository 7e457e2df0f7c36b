#include "port_name.h"

namespace {

// Where the port name begins: the last "COM" that a digit follows, so that
// a description such as "Bench-COM77 Link (COM3)" does not hide the port
// named at its end; else the first "COM"; -1 when there is none.
int port_name_start(const QString &listed)
{
    const QLatin1String com("COM");
    for (int at = listed.lastIndexOf(com); at >= 0; at = listed.lastIndexOf(com, at - 1)) {
        if (at + 3 < listed.size() && listed.at(at + 3).isDigit())
            return at;
        if (at == 0)
            break;
    }
    return listed.indexOf(com);
}

} // namespace

QString port_name_from_listing(const QString &listed)
{
    const int at = port_name_start(listed);
    const QString piece = at < 0 ? listed : listed.mid(at);

    // Keep a port number of three or more digits whole: cut to five
    // characters, COM123 would name another module's port.
    if (at >= 0) {
        int digits = 0;
        while (3 + digits < piece.size() && piece.at(3 + digits).isDigit())
            ++digits;
        if (digits >= 3)
            return piece.left(3 + digits);
    }

    if (piece.size() > 4 && piece.at(4) == QLatin1Char(')'))
        return piece.left(4);
    return piece.left(5);
}
