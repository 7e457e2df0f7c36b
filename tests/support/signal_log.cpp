/*
 * Turns each engine signal into a text line. The connections are direct, so a line is appended in
 * the emitting thread before the emit returns. One mutex guards the lines, a parallel list of
 * clock stamps and the count of ending signals. add() wakes wait_ended() whenever an ending line
 * arrives. The stamps let pauses_between() cut the clock's pause record at two lines.
 * without_sender() and image_lines() shape the actual and expected lines so they can be compared.
 */
#include "signal_log.h"

#include "mpthread.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

SignalLog::SignalLog(MPThread *engine, const TestClock *clock)
    : engine(engine), clock(clock)
{
    // The member `context` is the receiver, so every connection ends when the log is destroyed.
    // Direct connections need no event loop in the test thread.
    const auto direct = Qt::DirectConnection;
    QObject::connect(engine, &MPThread::ui_set_progress, &context,
                     [this](int n) { add(QStringLiteral("progress %1").arg(n)); }, direct);
    QObject::connect(engine, &MPThread::ui_set_progress_max, &context,
                     [this](int n) { add(QStringLiteral("max %1").arg(n)); }, direct);
    QObject::connect(engine, &MPThread::ui_debug, &context,
                     [this](const QString &line) { add(QStringLiteral("log ") + line); }, direct);
    QObject::connect(engine, &MPThread::burn_done, &context,
                     [this](bool ok) { add(ending(QStringLiteral("burn_done %1").arg(ok))); }, direct);
    QObject::connect(engine, &MPThread::burn_show, &context,
                     [this](bool on) { add(QStringLiteral("show %1").arg(on)); }, direct);
    // Only a failed mac_done counts as an ending and may get the start-flag note; a successful one
    // is logged plain.
    QObject::connect(engine, &MPThread::mac_done, &context, [this](bool ok) {
        const QString line = QStringLiteral("mac_done %1").arg(ok);
        add(ok ? line : ending(line));
    }, direct);
    QObject::connect(engine, &MPThread::ui_set_mac_text, &context,
                     [this](const QString &ap, const QString &sta) { add("mac " + ap + "|" + sta); }, direct);
    QObject::connect(engine, &MPThread::ui_set_status_text, &context,
                     [this](const QString &text, bool ok) { add(QStringLiteral("status %1 %2").arg(text).arg(ok)); },
                     direct);
}

QStringList SignalLog::events() const
{
    QMutexLocker locker(&mutex);
    return list;
}

void SignalLog::clear()
{
    QMutexLocker locker(&mutex);
    list.clear();
    stamps.clear();
    ends = 0;
}

void SignalLog::mark(const QString &line)
{
    add(line);
}

int SignalLog::ended() const
{
    QMutexLocker locker(&mutex);
    return ends;
}

bool SignalLog::wait_ended(int timeout_ms) const
{
    // One deadline covers the whole wait, so wake-ups that leave ends at zero do not extend the
    // timeout.
    QDeadlineTimer deadline(timeout_ms);
    QMutexLocker locker(&mutex);
    while (ends == 0) {
        if (!ended_changed.wait(&mutex, deadline))
            return false;
    }
    return true;
}

// Each stamp is the pause count when its line was added. Example: `from` stamped 3 and `to`
// stamped 7 give the pauses at indexes 3 to 6, four pauses in all. The search for `to` starts at
// `from` itself.
QList<TimedWait> SignalLog::pauses_between(const QString &from, const QString &to) const
{
    QMutexLocker locker(&mutex);
    const int first = list.indexOf(from);
    const int last = first < 0 ? -1 : list.indexOf(to, first);
    if (!clock || last < 0)
        return {};
    return clock->pauses().mid(stamps.at(first), stamps.at(last) - stamps.at(first));
}

int SignalLog::stamp(const QString &line) const
{
    QMutexLocker locker(&mutex);
    const int index = list.indexOf(line);
    return index < 0 ? -1 : stamps.at(index);
}

// Example: ["log A", "max 10", "progress 1", "log xmodem transfer OK"] becomes ["log A", "max 10",
// "xmodem", "log xmodem transfer OK"]. The result line is kept and ends the skipping.
QStringList SignalLog::without_sender(const QStringList &lines)
{
    QStringList result;
    bool in_transfer = false;
    for (const QString &line : lines) {
        if (in_transfer) {
            if (line != QLatin1String("log xmodem transfer OK")
                    && !line.startsWith(QLatin1String("log xmodem transmit error:")))
                continue;
            in_transfer = false;
        }
        result.append(line);
        if (line.startsWith(QLatin1String("max "))) {
            result.append(QStringLiteral("xmodem"));
            in_transfer = true;
        }
    }
    return result;
}

QString SignalLog::ending(const QString &line) const
{
    return engine->start_requested() ? line + QStringLiteral(" [start_flag set]") : line;
}

void SignalLog::add(const QString &line)
{
    // The stamp is read before this log's mutex is locked, so the log's lock is never held while
    // the clock's lock is taken.
    const int stamp = clock ? clock->pause_count() : 0;
    QMutexLocker locker(&mutex);
    list.append(line);
    stamps.append(stamp);
    // "burn_done" matches both outcomes, while "mac_done 0" matches only a failed one.
    if (line.startsWith(QLatin1String("burn_done")) || line.startsWith(QLatin1String("mac_done 0"))) {
        ++ends;
        ended_changed.wakeAll();
    }
}

// The write line has the address in upper case and the size in upper-case hex; for example, size
// 300 gives "12C". The erase length goes in as given, and both flash lines end in a carriage
// return.
QStringList image_lines(int size, const QString &addr, const QString &erase_len)
{
    return { "log firmware file read OK!",
             "log Start xmodem session",
             QStringLiteral("max %1").arg(size),
             "xmodem",
             "log xmodem transfer OK",
             "log flash erase",
             QStringLiteral("log fe %1 %2\r").arg(addr, erase_len),
             "log flash write",
             QStringLiteral("log fw %1 %2 1770\r").arg(addr.toUpper(), QString::number(size, 16).toUpper()) };
}
