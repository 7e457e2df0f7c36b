#ifndef DIALOGFORM_H
#define DIALOGFORM_H

class QComboBox;
class QDialog;
class QFrame;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWidget;

// The widgets of the main dialog. setup_ui() creates them as children of
// the dialog; the pointers below own nothing and are named after the
// widgets' object names, in creation order.
class DialogForm
{
public:
    QTabWidget *tabWidget = nullptr;
    QWidget *t7t9_burn = nullptr;
    QComboBox *setting_port = nullptr;
    QPushButton *burn = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *ap_mac = nullptr;
    QLabel *label_3 = nullptr;
    QProgressBar *xmodem_progress = nullptr;
    QLineEdit *sta_mac = nullptr;
    QGraphicsView *graphicsView = nullptr;
    QComboBox *speed = nullptr;
    QWidget *config = nullptr;
    QLineEdit *path_fw = nullptr;
    QPushButton *choose_fw = nullptr;
    QLineEdit *path_fs = nullptr;
    QPushButton *choose_fs = nullptr;
    QWidget *logo = nullptr;
    QPlainTextEdit *debug_box = nullptr;
    QFrame *frame = nullptr;
    QLabel *status = nullptr;
    QLabel *label_4 = nullptr;

    void setup_ui(QDialog *dialog);
    void retranslate_ui(QDialog *dialog);
};

#endif // DIALOGFORM_H
