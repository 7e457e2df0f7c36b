#include "mpthread.h"

#include "engine_wait.h"
#include "image_read.h"
#include "reply_text.h"
#include "timing.h"

#include <QDebug>

// Waits for the boot monitor's verdict on an erase or write command: true
// for a read holding "OK", false for one holding "ERR" first or for silence.
bool MPThread::wait_reply(bool erase)
{
    const Wait which = erase ? Wait::erase_reply : Wait::write_reply;
    PollLimit limit(wait.get(), which, Timing::reply_wait_polls);
    for (int poll = 0; limit.next(); ++poll) {
        pause(which);
        if (stop_requested())
            return false;
        const QString reply = reply_text(serial_read_all());
        if (erase && !reply.isEmpty())
            qDebug() << "erase:" << reply;
        if (reply.contains(QLatin1String("OK"))) {
            qDebug() << (erase ? "flash erase ok:" : "flash write ok:") << poll;
            return true;
        }
        if (reply.contains(QLatin1String("ERR")))
            return false;
    }
    return false;
}

// Puts one image into flash: XMODEM transfer after "xr", then erase and
// write. Returns 0 on success or for an image without path, -1 on failure.
int MPThread::flash_image(image_parameter image)
{
    if (image.img_path.isEmpty()) {
        emit ui_debug(QStringLiteral("firmware img not selected."));
        return 0;
    }

    QByteArray data;
    const ImageRead read = read_image(image.img_path, &data, [this] { return stop_requested(); });
    last_image_read.store(read.bytes_read);
    if (!read.ok) {
        if (!read.problem.isEmpty())
            emit ui_debug(read.problem);
        if (stop_requested())
            return -1;
        emit ui_set_status_text(QStringLiteral("未发现软件"), false);
        emit ui_debug(QStringLiteral("firmware not found!"));
        return -1;
    }
    emit ui_debug(QStringLiteral("firmware file read OK!"));
    emit ui_debug(QStringLiteral("Start xmodem session"));
    emit ui_set_progress_max(data.size());

    // A stop requested meanwhile: the module is not even asked to receive.
    if (stop_requested())
        return -1;
    serial_clear();
    serial_write(QByteArrayLiteral("xr\r"));
    qDebug() << "xmodem transmit starting";
    const int sent = xmodem_transmit(data.constData(), data.size());
    if (stop_requested())
        return -1;
    if (sent < 0) {
        emit ui_debug(QStringLiteral("xmodem transmit error:%1").arg(sent));
        emit ui_set_status_text(QStringLiteral("传输错误"), false);
        return -1;
    }
    emit ui_debug(QStringLiteral("xmodem transfer OK"));
    qDebug() << "xmodem transmit end";
    emit ui_debug(QStringLiteral("flash erase"));

    const QString erase = QStringLiteral("fe %1 %2\r").arg(image.flash_addr, image.erase_len);
    emit ui_debug(erase);
    serial_write(erase.toLatin1());
    if (!wait_reply(true)) {
        emit ui_debug(QStringLiteral("flash erase failed"));
        emit ui_set_status_text(QStringLiteral("擦除失败"), false);
        return -1;
    }

    emit ui_debug(QStringLiteral("flash write"));
    const QString write = QStringLiteral("fw ")
            + QStringLiteral("%1 %2 1770\r").arg(image.flash_addr, QString::number(data.size(), 16)).toUpper();
    emit ui_debug(write);
    serial_write(write.toLatin1());
    if (!wait_reply(false)) {
        emit ui_debug(QStringLiteral("flash write failed"));
        emit ui_set_status_text(QStringLiteral("写入失败"), false);
        return -1;
    }
    return 0;
}
