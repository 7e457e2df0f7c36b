#ifndef REPLY_TEXT_H
#define REPLY_TEXT_H

#include <QByteArray>
#include <QString>

// A read of the module's replies as text: UTF-8 up to the first NUL byte.
inline QString reply_text(const QByteArray &input)
{
    const int nul = input.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? input : input.left(nul));
}

#endif
