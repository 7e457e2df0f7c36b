#ifndef PORT_NAME_H
#define PORT_NAME_H

#include <QString>

// The port name in a port as the dialog lists it, such as
// "USB Serial Port (COM3)": the text from its last "COM" that a digit
// follows (from its first "COM" when no digit follows any, or the whole
// text when it has none), four characters when the fifth is ")", else five,
// or every digit of a longer port number.
QString port_name_from_listing(const QString &listed);

#endif
