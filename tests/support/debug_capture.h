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

#endif
