#ifndef SIGNAL_LOG_H
#define SIGNAL_LOG_H

#include "test_clock.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QWaitCondition>

class MPThread;

// Every signal of an engine as one line of text, in the order of emission,
// taken in the emitting thread:
//   "progress N", "max N", "log TEXT", "burn_done B", "show B", "mac_done B",
//   "mac AP|STA", "status TEXT B"   (B is 1 or 0)
// An ending signal (mac_done(false), burn_done) that comes while the start
// flag is still raised gets " [start_flag set]" appended. With a clock, each
// line is stamped with the number of pauses taken by then.
class SignalLog
{
public:
    explicit SignalLog(MPThread *engine, const TestClock *clock = nullptr);

    QStringList events() const;
    void clear();

    // A line of the test's own, e.g. the moment it asks for a stop.
    void mark(const QString &line);

    int ended() const;
    bool wait_ended(int timeout_ms) const;

    // The pauses that began between the first `from` line and the first
    // `to` line after it; none when either is missing.
    QList<TimedWait> pauses_between(const QString &from, const QString &to) const;
    // The stamp of the first such line, or -1.
    int stamp(const QString &line) const;

    // The lines with what the XMODEM sender reports by itself (its own log
    // lines and progress) replaced by one line "xmodem": everything after a
    // progress maximum up to the line that tells the transfer's result.
    static QStringList without_sender(const QStringList &lines);

private:
    QString ending(const QString &line) const;
    void add(const QString &line);

    MPThread *engine;
    const TestClock *clock;
    QObject context;
    mutable QMutex mutex; // guards the lines, their stamps and the count of ends
    mutable QWaitCondition ended_changed;
    QStringList list;
    QList<int> stamps;
    int ends = 0;
};

// The lines that one image gives when everything goes well (the sender's
// own reports folded into "xmodem").
QStringList image_lines(int size, const QString &addr, const QString &erase_len);
// image_lines(...).mid(0, n): the lines up to a point of failure.
const int lines_through_transfer = 4;
const int lines_through_erase = 7;

#endif
