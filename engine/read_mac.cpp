#include "mpthread.h"

#include "reply_text.h"
#include "timing.h"

#include <QDebug>

namespace {

const int mac_text_length = 17;

// The address text: at most 17 characters after the first label.
QString address_after(const QString &reply, const QString &label)
{
    return reply.mid(reply.indexOf(label) + label.size(), mac_text_length);
}

} // namespace

// Asks the boot monitor for the AP address ("mac 0") and the STA address
// ("mac 1"). The STA reply's label tells the module variant: "mac:" alone
// marks the firmware-only module.
int MPThread::read_mac(int *fw_only)
{
    const QString ok = QStringLiteral("OK");
    const QString lower = QStringLiteral("mac:");
    const QString upper = QStringLiteral("MAC:");
    QString ap;
    QString sta;
    int result = 0;

    pause(Wait::mac_settle);
    serial_clear();
    *fw_only = 0;
    emit ui_set_status_text(QStringLiteral("MAC读取中"), true);
    serial_clear();
    if (stop_requested())
        return -1;

    serial_write(QByteArrayLiteral("mac 0\r"));
    pause(Wait::mac_reply);
    const QString ap_reply = reply_text(serial_read_all());
    qDebug() << "ap mac:" << ap_reply;

    if (!ap_reply.contains(ok)) {
        emit ui_debug(QStringLiteral("ap_mac failed"));
        result = -1;
    } else if (ap_reply.contains(lower)) {
        emit ui_debug(QStringLiteral("ap mac ok"));
        ap = address_after(ap_reply, lower);
    } else if (ap_reply.contains(upper)) {
        emit ui_debug(QStringLiteral("AP MAC OK"));
        ap = address_after(ap_reply, upper);
    } else {
        emit ui_debug(QStringLiteral("AP MAC failed"));
        result = -1;
    }

    // A stop ends the read here: nothing more goes to the module. And no
    // drain: whatever came late for "mac 0" is read with the next reply.
    if (stop_requested())
        return -1;
    serial_write(QByteArrayLiteral("mac 1\r"));
    pause(Wait::mac_reply);
    const QString sta_reply = reply_text(serial_read_all());
    qDebug() << "sta mac:" << sta_reply;

    if (!sta_reply.contains(ok)) {
        emit ui_debug(QStringLiteral("sta_mac failed"));
        result = -1;
    } else if (sta_reply.contains(upper)) {
        emit ui_debug(QStringLiteral("STA MAC OK"));
        sta = address_after(sta_reply, upper);
    } else if (sta_reply.contains(lower)) {
        emit ui_debug(QStringLiteral("sta mac ok"));
        *fw_only = 1;
        sta = address_after(sta_reply, lower);
    } else {
        emit ui_debug(QStringLiteral("STA MAC failed"));
        result = -1;
    }

    emit ui_set_mac_text(ap, sta);
    return result;
}
