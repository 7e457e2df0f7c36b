#ifndef DIALOG_HARNESS_H
#define DIALOG_HARNESS_H

#include "debug_capture.h"
#include "dialog.h"
#include "mpthread.h"
#include "qextserialport.h"
#include "test_paths.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// A dialog whose engine a test may prepare before its thread starts.
class TestDialog : public Dialog
{
public:
    explicit TestDialog(const std::function<void(MPThread *)> &prepare_engine = nullptr)
        : Dialog(nullptr, prepare_engine)
    {
    }

    MPThread *engine() const { return findChild<MPThread *>(); }
};

// The widgets that the tests read and press, found by their object names.
struct DialogWidgets
{
    explicit DialogWidgets(const QDialog *dialog)
        : setting_port(dialog->findChild<QComboBox *>(QStringLiteral("setting_port"))),
          speed(dialog->findChild<QComboBox *>(QStringLiteral("speed"))),
          burn(dialog->findChild<QPushButton *>(QStringLiteral("burn"))),
          choose_fw(dialog->findChild<QPushButton *>(QStringLiteral("choose_fw"))),
          choose_fs(dialog->findChild<QPushButton *>(QStringLiteral("choose_fs"))),
          ap_mac(dialog->findChild<QLineEdit *>(QStringLiteral("ap_mac"))),
          sta_mac(dialog->findChild<QLineEdit *>(QStringLiteral("sta_mac"))),
          path_fw(dialog->findChild<QLineEdit *>(QStringLiteral("path_fw"))),
          path_fs(dialog->findChild<QLineEdit *>(QStringLiteral("path_fs"))),
          xmodem_progress(dialog->findChild<QProgressBar *>(QStringLiteral("xmodem_progress"))),
          debug_box(dialog->findChild<QPlainTextEdit *>(QStringLiteral("debug_box"))),
          status(dialog->findChild<QLabel *>(QStringLiteral("status")))
    {
    }

    QStringList log_lines() const
    {
        const QString text = debug_box->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    QComboBox *setting_port;
    QComboBox *speed;
    QPushButton *burn;
    QPushButton *choose_fw;
    QPushButton *choose_fs;
    QLineEdit *ap_mac;
    QLineEdit *sta_mac;
    QLineEdit *path_fw;
    QLineEdit *path_fs;
    QProgressBar *xmodem_progress;
    QPlainTextEdit *debug_box;
    QLabel *status;
};

// The worker clears any pending request when its thread starts, and then
// writes "run" to the debug output: a press before that would be lost.
// `debug` has to exist before the dialog is built.
inline bool wait_for_worker(const DebugCapture &debug)
{
    return QTest::qWaitFor([&] { return debug.lines().contains(QStringLiteral("run")); }, 10000);
}

inline const QString green_style()
{
    return QStringLiteral("color: rgb(0, 255, 0);");
}

inline const QString red_style()
{
    return QStringLiteral("color: rgb(255, 0, 0);");
}

// A fresh working folder (where "config.ini" lies) and a fresh configuration
// location (where the COM map lies) for as long as the object lives. The
// user's settings of the toolkit (the file dialog's, for one) go there too:
// the settings class fixes their folder at its first use, and would write
// into a folder that an earlier workplace had already removed.
class Workplace
{
public:
    Workplace() : previous(QDir::currentPath())
    {
        QDir::setCurrent(work.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    }
    ~Workplace() { QDir::setCurrent(previous); }

    QString path() const { return work.path(); }
    QString file(const QString &name) const { return work.filePath(name); }

private:
    TemporaryConfigHome home;
    QTemporaryDir work;
    QString previous;
};

#endif
