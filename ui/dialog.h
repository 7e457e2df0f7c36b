#ifndef DIALOG_H
#define DIALOG_H

#include "flash_parameter.h"

#include <QDialog>
#include <QString>

#include <functional>

class DialogForm;
class MPThread;
class QSettings;

// The tool's window: the operator's side of every run. It lists the serial
// ports, keeps the two image paths in "config.ini" in the working folder,
// hands runs to the engine and shows what the engine reports.
class Dialog : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog(QWidget *parent = nullptr);
    ~Dialog() override;

signals:
    // Connected to the engine's slots; emitted in the GUI thread, so each
    // runs its slot directly. flash_parameter is not a registered meta-type
    // and must never travel through a queued connection.
    void __start_flash(flash_parameter, bool);
    void thread_close_serial_port();
    bool thread_open_serial_port(QString, QString);

private slots:
    void on_choose_fw_clicked();
    void on_burn_clicked();
    void on_choose_fs_clicked();

public slots:
    void ui_set_progress(int);
    void ui_set_progress_max(int);
    void set_main_info(QString str, bool success);
    void ui_debug(QString);
    void burn_done(bool);
    void burn_show(bool);
    void mac_done(bool);
    void ui_set_mac_text(QString str_ap, QString str_sta);

protected:
    // For tests: prepare_engine is given the engine after it has been
    // created and before its thread starts, for example to put virtual time
    // in place of real waits.
    Dialog(QWidget *parent, const std::function<void(MPThread *)> &prepare_engine);

private:
    bool open_port();
    void burn_finish();
    void save_configs(flash_parameter p);
    void load_configs();

    DialogForm *ui;
    MPThread *mp_thread;
    QSettings *settings; // none when config.ini is not a file that may be used
};

#endif // DIALOG_H
