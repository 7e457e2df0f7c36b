#include "mpthread.h"

#include "timing.h"

#include <QDebug>

// The worker: looks for a run request every 20 ms and performs it. A stop
// request ends the loop, and with it any run in progress.
void MPThread::run()
{
    clear_start_flag();
    int fw_only = 0;
    qDebug() << "run";

    while (!stop_requested()) {
        pause(Wait::idle_look);
        if (stop_requested())
            break;
        if (start_requested())
            perform_run(&fw_only);
    }
}

void MPThread::perform_run(int *fw_only)
{
    emit burn_show(false);

    for (int attempt = 1;; ++attempt) {
        if (read_mac(fw_only) == 0)
            break;
        pause(Wait::mac_retry);
        if (stop_requested())
            return;
        if (attempt == Timing::mac_attempts) {
            clear_start_flag();
            emit mac_done(false);
            return;
        }
    }
    if (stop_requested())
        return;
    emit mac_done(true);

    if (!requested_burn()) {
        clear_start_flag();
        emit burn_done(false);
        return;
    }

    const int result = flash_download(requested_param(), *fw_only);
    if (stop_requested())
        return;
    clear_start_flag();
    emit burn_done(result == 0);
}

// The download phase: wakes the boot monitor, programs the firmware image
// and, for the module that takes one, the file-system image, then reboots
// the module. The firmware's erase length follows the module variant.
// Returns 0 when every image was programmed or skipped and the reboot
// command sent, -1 when an image failed or there was no image to send.
int MPThread::flash_download(flash_parameter param, int fw_only)
{
    // A run with no image to send would program nothing: it is no success,
    // and the module is left alone.
    const bool takes_fs = fw_only == 0;
    if (param.fw.img_path.isEmpty() && (!takes_fs || param.fs.img_path.isEmpty())) {
        emit ui_debug(QStringLiteral("no image selected for this module"));
        emit ui_set_status_text(QStringLiteral("文件未加载"), false);
        return -1;
    }

    serial_write(QByteArrayLiteral("\r"));
    pause(Wait::wake_reply);
    serial_clear();

    emit ui_set_status_text(QStringLiteral("固件下载中"), true);
    emit burn_show(false);

    param.fw.erase_len = QStringLiteral("60000");
    if (fw_only == 0)
        param.fw.erase_len = QStringLiteral("80000");
    emit ui_debug(QStringLiteral("Erase image path length = 0x%1").arg(param.fw.erase_len));

    if (flash_image(param.fw) == -1) {
        emit ui_debug(QStringLiteral("firmware update fail"));
        return -1;
    }
    if (stop_requested())
        return -1;

    if (fw_only == 0) {
        emit ui_set_status_text(QStringLiteral("文件系统下载中"), true);
        if (flash_image(param.fs) == -1) {
            emit ui_debug(QStringLiteral("web update fail"));
            return -1;
        }
        if (stop_requested())
            return -1;
    }

    emit ui_debug(QStringLiteral("reboot DUT"));
    serial_write(QByteArrayLiteral("r 0\r\n"));
    emit ui_debug(QStringLiteral("flash download end"));
    emit ui_set_status_text(QStringLiteral("下载成功"), true);
    return 0;
}
