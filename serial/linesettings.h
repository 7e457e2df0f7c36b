#ifndef LINESETTINGS_H
#define LINESETTINGS_H

#include "qextserialport.h"

#include <QStringList>

#include <termios.h>

// The port's settings in the terminal interface's terms, and the check that
// the driver really took them: a driver may leave out what it cannot do (a
// USB adapter may fall back to another rate) and still report success.

// Raw mode with the settings in `tio`, receiver on, modem status ignored.
// False for a rate the terminal interface has no code for.
bool lineSettingsApply(termios *tio, const PortSettings &settings);

// What `actual` has other than `settings`, one text per difference, e.g.
// "speed 9600 instead of 576000"; empty when the line is as asked.
QStringList lineSettingsDifferences(const PortSettings &settings, const termios &actual);

#endif
