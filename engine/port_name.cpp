#include "port_name.h"

QString port_name_from_listing(const QString &listed)
{
    const int at = listed.indexOf(QLatin1String("COM"));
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
