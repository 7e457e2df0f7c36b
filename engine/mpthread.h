#ifndef MPTHREAD_H
#define MPTHREAD_H

#include "flash_parameter.h"
#include "timing.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class EngineWait;
class QextSerialPort;

// The flashing engine. The object lives in the GUI thread, where its slots
// run; run() is the worker thread, which performs one run at a time on the
// module at the other end of the serial port.
//
// Hand-off of a run request between the two threads: param, burn_flag and
// start_flag are guarded by request_lock. The port object is made and opened
// by the GUI thread before it raises start_flag, and is closed only after the
// run's ending signal, so the lock also hands the port over.
class MPThread : public QThread
{
    Q_OBJECT

public:
    explicit MPThread(QObject *parent);
    ~MPThread() override;

    // Orderly stop: every wait of the worker ends at once, the run in
    // progress is abandoned, nothing more is signalled, and the call returns
    // when the worker thread has finished. Called from the GUI thread.
    void stop();
    bool stop_requested() const;

    // Puts another wait in place of real time (tests). Only before start().
    void set_wait(std::unique_ptr<EngineWait> wait);

    // The request as stored, and the port object in use (for inspection).
    flash_parameter requested_param() const;
    bool requested_burn() const;
    bool start_requested() const;
    QextSerialPort *port() const;
    // Bytes taken from the image file by the last image read (for inspection).
    qint64 image_bytes_read() const;

    // Serial line
    void serial_clear();
    QByteArray serial_read_all();
    void serial_write(const QByteArray &data);
    // The polls belong to the wait that the caller names: what the byte is
    // awaited for.
    int serial_read_byte(int polls, Wait which = Wait::byte_poll);
    void serial_write_byte(char byte);
    bool serial_open() const;

    // Module routines
    int read_mac(int *fw_only);
    int xmodem_transmit(const char *data, int len);
    int flash_image(image_parameter image);
    int flash_download(flash_parameter param, int fw_only);

signals:
    void ui_set_progress(int);
    void ui_set_progress_max(int);
    void ui_debug(QString);
    void burn_done(bool);
    void burn_show(bool);
    void mac_done(bool);
    void ui_set_mac_text(QString str_ap, QString str_sta);
    void ui_set_status_text(QString str, bool fail);

public slots:
    int __start_flash(flash_parameter, bool);
    void close_serial_port();
    bool open_serial_port(QString, QString);

protected:
    void run() override;

private:
    void perform_run(int *fw_only);
    bool wait_reply(bool erase);
    void await_answer_after_stop();
    void xmodem_cancel();
    void clear_start_flag();
    void pause(Wait wait);

    QextSerialPort *serial_port = nullptr;
    std::atomic<qint64> last_image_read { 0 }; // written by the worker

    mutable QMutex request_lock;
    flash_parameter param;
    bool start_flag = false;
    bool burn_flag = false;

    std::atomic<bool> stop_flag { false };
    std::unique_ptr<EngineWait> wait;
};

#endif
