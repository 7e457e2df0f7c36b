#include "dialog.h"

#include "builddate.h"
#include "dialogform.h"
#include "mpthread.h"
#include "qextserialenumerator.h"
#include "windowicon.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryFile>
#include <QTextCodec>

namespace {

const char fw_key[] = "fw.img_path";
const char fs_key[] = "fs.img_path";

// Why the configuration file must be left alone, or an empty text when it
// may be read and written: only a missing file or a regular one (also
// behind a link) is. Reading a pipe would block the start, and a save
// through a link to a device would put the file in the device's place.
QString config_file_problem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return QString();
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("a link to nothing");
    if (!info.exists())
        return QString();
    if (info.isDir())
        return QStringLiteral("a folder");
    return QStringLiteral("a device, pipe or socket");
}

QString config_ignored_line(const QString &problem)
{
    return QStringLiteral("config.ini is %1, not a regular file: image paths are not remembered").arg(problem);
}

// A path is stored as a text; bytes read as text too. A list, however many
// strings it holds, is not a path, nor is a value of a type that is unknown.
bool holds_text_or_nothing(const QSettings &settings, const char *key)
{
    if (!settings.contains(QLatin1String(key)))
        return true;
    const int type = settings.value(QLatin1String(key)).userType();
    return type == QMetaType::QString || type == QMetaType::QByteArray;
}

// Whether the settings class can read the whole file. It decodes the values
// only when they are first needed, and a value that it cannot decode throws
// from whatever needed it: a lookup, or its deferred write-back after a
// change, which runs from the event loop where nothing catches it. A
// settings object of its own reads every value first, where that can be
// caught. It reads a copy: all settings objects on one file share a single
// reading of it, repeated only when the file changes, so a fault found once
// would go unseen at the next press. With `paths_as_text`, the two paths
// must also be texts.
bool config_readable(const QString &path, bool paths_as_text)
{
    if (!QFile::exists(path))
        return true;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
        QTemporaryFile copy;
        bool copied = copy.open() && copy.write(content) == content.size();
        copy.close();
        copied = copied && copy.error() == QFileDevice::NoError;

        // When no copy can be made, the file itself is read.
        QSettings probe(copied ? copy.fileName() : path, QSettings::IniFormat);
        probe.allKeys();
        if (probe.status() != QSettings::NoError)
            return false;
        if (!paths_as_text)
            return true;
        return holds_text_or_nothing(probe, fw_key) && holds_text_or_nothing(probe, fs_key);
    } catch (...) {
        return false;
    }
}

} // namespace

Dialog::Dialog(QWidget *parent)
    : Dialog(parent, nullptr)
{
}

Dialog::Dialog(QWidget *parent, const std::function<void(MPThread *)> &prepare_engine)
    : QDialog(parent),
      ui(new DialogForm),
      mp_thread(nullptr),
      settings(nullptr)
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    ui->setup_ui(this);

    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("korvane.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvane T7T9 Download Tool"));

    const QString folder = QStringLiteral("./");
    const QString file_name = QStringLiteral("config.ini");
    qDebug() << "settings location=" << folder << file_name;
    const QString problem = config_file_problem(folder + file_name);
    if (problem.isEmpty()) {
        const bool readable = config_readable(folder + file_name, true);
        settings = new QSettings(folder + file_name, QSettings::IniFormat);
        if (!readable) {
            ui->debug_box->appendPlainText(QStringLiteral("config.ini could not be read: image paths are not loaded"));
        } else if (settings->contains(QLatin1String(fw_key))) {
            qDebug() << "load old configs";
            load_configs();
        }
    } else {
        ui->debug_box->appendPlainText(config_ignored_line(problem));
    }

    setWindowTitle(QStringLiteral("Korvane T7T9 Download Tool V2.6 ") + build_date_text(tr(__DATE__)));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
#ifndef Q_OS_WIN
    // On Windows the executable's own icon serves the window.
    setWindowIcon(t7t9_window_icon());
#endif
    set_main_info(QStringLiteral("就绪"), true);

    mp_thread = new MPThread(this);
    if (prepare_engine)
        prepare_engine(mp_thread);
    mp_thread->start(QThread::InheritPriority);

    // The dialog's three signals run the engine's slots directly, in the GUI
    // thread where the engine object lives; the engine's signals come from
    // its worker thread and are queued.
    connect(this, &Dialog::__start_flash, mp_thread, &MPThread::__start_flash, Qt::AutoConnection);
    connect(mp_thread, &MPThread::ui_set_progress, this, &Dialog::ui_set_progress, Qt::AutoConnection);
    connect(mp_thread, &MPThread::ui_set_progress_max, this, &Dialog::ui_set_progress_max, Qt::AutoConnection);
    connect(mp_thread, &MPThread::ui_set_status_text, this, &Dialog::set_main_info, Qt::AutoConnection);
    connect(mp_thread, &MPThread::ui_set_mac_text, this, &Dialog::ui_set_mac_text, Qt::AutoConnection);
    connect(mp_thread, &MPThread::ui_debug, this, &Dialog::ui_debug, Qt::AutoConnection);
    connect(mp_thread, &MPThread::burn_done, this, &Dialog::burn_done, Qt::AutoConnection);
    connect(mp_thread, &MPThread::burn_show, this, &Dialog::burn_show, Qt::AutoConnection);
    connect(mp_thread, &MPThread::mac_done, this, &Dialog::mac_done, Qt::AutoConnection);
    connect(this, &Dialog::thread_open_serial_port, mp_thread, &MPThread::open_serial_port, Qt::AutoConnection);
    connect(this, &Dialog::thread_close_serial_port, mp_thread, &MPThread::close_serial_port, Qt::AutoConnection);

    const QList<QextPortInfo> ports = QextSerialEnumerator::getPorts();
    for (const QextPortInfo &port : ports) {
        ui->setting_port->addItem(port.friendName);
        ui->debug_box->appendPlainText(QStringLiteral(">>>>") + port.friendName);
    }
}

// The worker is stopped first, while the form and the engine still exist:
// a run that waits on the module is abandoned at once.
Dialog::~Dialog()
{
    mp_thread->stop();
    delete ui;
    delete settings;
}

void Dialog::set_main_info(QString str, bool success)
{
    if (success)
        ui->status->setStyleSheet(QStringLiteral("color: rgb(0, 255, 0);"));
    else
        ui->status->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    ui->status->setText(str);
}

void Dialog::ui_set_mac_text(QString str_ap, QString str_sta)
{
    ui->ap_mac->setText(str_ap);
    ui->sta_mac->setText(str_sta);
}

void Dialog::ui_debug(QString s)
{
    ui->debug_box->appendPlainText(s);
}

void Dialog::burn_show(bool b)
{
    ui->burn->setEnabled(b);
}

void Dialog::ui_set_progress_max(int m)
{
    ui->xmodem_progress->setMaximum(m);
    ui->xmodem_progress->setMinimum(0);
}

void Dialog::ui_set_progress(int v)
{
    ui->xmodem_progress->setValue(v);
}

void Dialog::burn_done(bool ok)
{
    ui->burn->setEnabled(true);
    if (ok) {
        ui->xmodem_progress->setMaximum(1);
        ui->xmodem_progress->setMinimum(0);
        ui->xmodem_progress->setValue(1);
    }
    burn_finish();
}

void Dialog::mac_done(bool ok)
{
    if (ok) {
        set_main_info(QStringLiteral("MAC获取成功"), true);
    } else {
        burn_finish();
        set_main_info(QStringLiteral("MAC获取失败"), false);
    }
}

bool Dialog::open_port()
{
    const QString port = ui->setting_port->currentText();
    const QString mode = ui->speed->currentText();
    return emit thread_open_serial_port(port, mode);
}

void Dialog::burn_finish()
{
    ui->burn->setEnabled(true);
    emit thread_close_serial_port();
}

// The paths are written at once, so that a file that cannot be written
// (a working folder without the right to write, such as /usr/bin) is
// said while the operator is there.
void Dialog::save_configs(flash_parameter p)
{
    qDebug() << "save configs..";
    if (!settings)
        return;
    // The file may have been replaced since the start.
    const QString problem = config_file_problem(settings->fileName());
    if (!problem.isEmpty()) {
        ui_debug(config_ignored_line(problem));
        return;
    }
    // The write decodes every value of the file first; a value that it
    // cannot decode makes it throw, which would end the program. Nothing is
    // written then: the operator's file stays as it is.
    if (!config_readable(settings->fileName(), false)) {
        ui_debug(QStringLiteral("config.ini could not be read: image paths are not remembered"));
        return;
    }
    settings->setValue(QLatin1String(fw_key), p.fw.img_path);
    settings->setValue(QLatin1String(fs_key), p.fs.img_path);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        ui_debug(QStringLiteral("config.ini could not be written: image paths are not remembered"));
        // A settings object keeps its first error for good; a new one on the
        // same file tells the next press about that press's own write.
        const QString file = settings->fileName();
        delete settings;
        settings = new QSettings(file, QSettings::IniFormat);
    }
}

void Dialog::load_configs()
{
    const QString fw_path = settings->value(QLatin1String(fw_key)).toString();
    const QString fs_path = settings->value(QLatin1String(fs_key)).toString();
    ui->path_fw->setText(fw_path);
    ui->path_fs->setText(fs_path);
}

void Dialog::on_choose_fw_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Image"), QStringLiteral("."),
                                                      tr("Image Files(*.img)"));
    if (!path.isEmpty())
        ui->path_fw->setText(path);
}

void Dialog::on_choose_fs_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Image"), QStringLiteral("."),
                                                      tr("Image Files(*.img)"));
    if (!path.isEmpty())
        ui->path_fs->setText(path);
}

void Dialog::on_burn_clicked()
{
    flash_parameter param;
    param.fw.flash_addr = QStringLiteral("20000");
    param.fw.erase_len = QStringLiteral("80000");
    param.fw.img_path = ui->path_fw->text();
    param.fs.flash_addr = QStringLiteral("A0000");
    param.fs.erase_len = QStringLiteral("40000");
    param.fs.img_path = ui->path_fs->text();

    save_configs(param);

    const QString mode = ui->speed->currentText();
    if (mode == QStringLiteral("IMG烧写") && param.fw.img_path.isEmpty() && param.fs.img_path.isEmpty()) {
        set_main_info(QStringLiteral("文件未加载"), false);
        return;
    }

    if (!open_port()) {
        set_main_info(QStringLiteral("串口打开失败"), false);
        return;
    }

    ui->burn->setEnabled(false);
    ui->xmodem_progress->setMaximum(1);
    ui->xmodem_progress->setMinimum(0);
    ui->xmodem_progress->setValue(0);

    emit __start_flash(param, mode != QStringLiteral("MAC查询"));
}
