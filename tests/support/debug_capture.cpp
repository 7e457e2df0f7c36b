/*
 * Collects Qt debug messages into one list guarded by a mutex, so messages from any thread can be
 * captured. Constructing a DebugCapture empties the list and installs the handler, and destroying
 * it puts back the handler it replaced. Other message types are dropped, not passed on.
 */
#include "debug_capture.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

namespace {

QMutex capture_mutex;
QStringList captured;
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        return;
    QMutexLocker locker(&capture_mutex);
    captured.append(message);
}

} // namespace

DebugCapture::DebugCapture()
{
    clear();
    previous = qInstallMessageHandler(handler);
}

DebugCapture::~DebugCapture()
{
    qInstallMessageHandler(previous);
}

QStringList DebugCapture::lines() const
{
    QMutexLocker locker(&capture_mutex);
    return captured;
}

void DebugCapture::clear()
{
    QMutexLocker locker(&capture_mutex);
    captured.clear();
}

QString debug_line(const char *heading, const QString &text)
{
    QString line;
    // Going through QDebug gives the text the same quoting and spacing that a debug stream adds;
    // trimmed() removes the trailing space.
    QDebug(&line) << heading << text;
    return line.trimmed();
}
