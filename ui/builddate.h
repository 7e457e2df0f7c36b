#ifndef BUILDDATE_H
#define BUILDDATE_H

#include <QString>

// The build date as the window title shows it: month abbreviation, day and
// year separated by single blanks. The compiler's __DATE__ pads a day below
// 10 with a second blank ("Dec  3 2026"); this gives "Dec 3 2026".
QString build_date_text(const QString &compiler_date);

#endif // BUILDDATE_H
