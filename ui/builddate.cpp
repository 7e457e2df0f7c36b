/*
 * Trims the compiler date and collapses each inner run of blanks to one.
 */
#include "builddate.h"

QString build_date_text(const QString &compiler_date)
{
    return compiler_date.simplified();
}
