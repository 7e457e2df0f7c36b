#ifndef DEBUG_CAPTURE_H
#define DEBUG_CAPTURE_H

#include <QStringList>

// Collects the lines written to Qt's debug output, from any thread, while it
// lives.
class DebugCapture
{
public:
    DebugCapture();
    ~DebugCapture();

    QStringList lines() const;
    void clear();
};

// The debug line of a heading and a text, as the engine writes it.
QString debug_line(const char *heading, const QString &text);

#endif
