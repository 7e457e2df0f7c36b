#ifndef PORT_NAME_H
#define PORT_NAME_H

#include <QString>

// The port name in a port as the dialog lists it, such as
// "USB Serial Port (COM3)": the text from its first "COM", four characters
// when the fifth is ")", else five, or every digit of a longer port number.
QString port_name_from_listing(const QString &listed);

#endif
