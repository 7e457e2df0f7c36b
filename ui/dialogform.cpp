/*
 * Builds the main dialog's widgets in code and sets their texts. The widgets are a fixed-size tab
 * widget with three pages (operation, configuration and log) and a white status frame below it.
 * setup_ui runs once, before any DialogForm pointer is used, and ends by calling retranslate_ui
 * and wiring the buttons to the dialog's slots by object name. retranslate_ui may also be called
 * again later to reapply translated texts. Every widget ends up owned by the dialog through Qt
 * parenting: the pages are reparented when added to the tab widget.
 */
#include "dialogform.h"

#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

// Nothing here is laid out by a layout manager: every widget has a fixed
// place and size relative to its parent.
void DialogForm::setup_ui(QDialog *dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("Dialog"));
    dialog->resize(508, 340);

    tabWidget = new QTabWidget(dialog);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    // Equal minimum and maximum sizes pin the tab widget at 511 by 281, the area that all page
    // coordinates below assume.
    tabWidget->setGeometry(QRect(0, 0, 511, 281));
    tabWidget->setMinimumSize(QSize(511, 281));
    tabWidget->setMaximumSize(QSize(511, 281));
    // Set on the tab widget, this font is inherited by every widget on its pages that sets no font
    // of its own, such as the port and mode combo boxes, the MAC and path fields and the log box.
    QFont tabFont;
    tabFont.setFamily(QStringLiteral("黑体"));
    tabFont.setPointSize(12);
    tabFont.setBold(false);
    tabFont.setWeight(50);
    tabWidget->setFont(tabFont);
    tabWidget->setIconSize(QSize(32, 32));

    // Created without a parent; addTab reparents the page into the tab widget, and from then on
    // the dialog owns it.
    t7t9_burn = new QWidget();
    t7t9_burn->setObjectName(QStringLiteral("t7t9_burn"));

    setting_port = new QComboBox(t7t9_burn);
    setting_port->setObjectName(QStringLiteral("setting_port"));
    setting_port->setGeometry(QRect(140, 40, 191, 31));

    burn = new QPushButton(t7t9_burn);
    // This object name, like choose_fw and choose_fs, must stay as it is: connectSlotsByName at
    // the end binds clicked() to on_burn_clicked, on_choose_fw_clicked and on_choose_fs_clicked by
    // matching these names.
    burn->setObjectName(QStringLiteral("burn"));
    burn->setGeometry(QRect(350, 40, 111, 31));
    // Reused for both chooser buttons on the configuration tab, so changing it changes all three
    // buttons.
    QFont buttonFont;
    buttonFont.setFamily(QStringLiteral("宋体"));
    buttonFont.setPointSize(16);
    buttonFont.setBold(true);
    buttonFont.setWeight(75);
    burn->setFont(buttonFont);
    burn->setStyleSheet(QStringLiteral("color: rgb(53, 112, 168);"));

    label_2 = new QLabel(t7t9_burn);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(QRect(40, 150, 91, 31));
    QFont labelFont;
    labelFont.setFamily(QStringLiteral("Calibri"));
    labelFont.setPointSize(16);
    labelFont.setBold(true);
    labelFont.setWeight(75);
    label_2->setFont(labelFont);
    label_2->setStyleSheet(QStringLiteral("color: rgb(53, 112, 168);"));

    ap_mac = new QLineEdit(t7t9_burn);
    ap_mac->setObjectName(QStringLiteral("ap_mac"));
    ap_mac->setGeometry(QRect(140, 150, 201, 31));
    ap_mac->setAlignment(Qt::AlignCenter);
    // Read-only so the operator cannot edit the shown address; its text can only be set from code.
    ap_mac->setReadOnly(true);

    label_3 = new QLabel(t7t9_burn);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setGeometry(QRect(40, 200, 101, 31));
    label_3->setFont(labelFont);
    label_3->setStyleSheet(QStringLiteral("color: rgb(53, 112, 168);"));

    xmodem_progress = new QProgressBar(t7t9_burn);
    xmodem_progress->setObjectName(QStringLiteral("xmodem_progress"));
    xmodem_progress->setGeometry(QRect(40, 100, 421, 31));
    QFont progressFont;
    progressFont.setFamily(QStringLiteral("Calibri"));
    progressFont.setPointSize(14);
    xmodem_progress->setFont(progressFont);
    xmodem_progress->setStyleSheet(QStringLiteral("color: rgb(53, 112, 168);"));
    // The range stays at the default 0 to 100 here, and a value of 0 makes the bar start empty.
    xmodem_progress->setValue(0);
    xmodem_progress->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    xmodem_progress->setTextVisible(true);
    xmodem_progress->setOrientation(Qt::Horizontal);
    xmodem_progress->setInvertedAppearance(false);
    // Where the style fills the bar with the highlight colour (Fusion), the
    // blue text is drawn over the filled part as well: a pale highlight
    // keeps it readable there.
    QPalette progressPalette = xmodem_progress->palette();
    progressPalette.setColor(QPalette::Highlight, QColor(190, 215, 240));
    xmodem_progress->setPalette(progressPalette);

    sta_mac = new QLineEdit(t7t9_burn);
    sta_mac->setObjectName(QStringLiteral("sta_mac"));
    sta_mac->setGeometry(QRect(140, 200, 201, 31));
    sta_mac->setAlignment(Qt::AlignCenter);
    sta_mac->setReadOnly(true);

    graphicsView = new QGraphicsView(t7t9_burn);
    graphicsView->setObjectName(QStringLiteral("graphicsView"));
    graphicsView->setGeometry(QRect(365, 140, 100, 100));
    graphicsView->setAutoFillBackground(true);
    // border-image stretches the resource picture to fill the whole 100 by 100 view.
    graphicsView->setStyleSheet(QStringLiteral("border-image: url(:/t7t9/image/rivade.jpg);"));

    speed = new QComboBox(t7t9_burn);
    speed->setObjectName(QStringLiteral("speed"));
    speed->setGeometry(QRect(40, 40, 81, 31));
    speed->setLayoutDirection(Qt::LeftToRight);

    tabWidget->addTab(t7t9_burn, QString());

    config = new QWidget();
    config->setObjectName(QStringLiteral("config"));

    path_fw = new QLineEdit(config);
    path_fw->setObjectName(QStringLiteral("path_fw"));
    path_fw->setGeometry(QRect(20, 20, 421, 31));
    // Editable, so a path can be typed or pasted as well as picked with the button next to it.
    path_fw->setReadOnly(false);
    path_fw->setCursorMoveStyle(Qt::VisualMoveStyle);

    choose_fw = new QPushButton(config);
    choose_fw->setObjectName(QStringLiteral("choose_fw"));
    choose_fw->setGeometry(QRect(450, 20, 31, 31));
    choose_fw->setFont(buttonFont);
    choose_fw->setStyleSheet(QStringLiteral("color: rgb(53, 112, 168);"));

    path_fs = new QLineEdit(config);
    path_fs->setObjectName(QStringLiteral("path_fs"));
    path_fs->setGeometry(QRect(20, 70, 421, 31));
    path_fs->setReadOnly(false);

    choose_fs = new QPushButton(config);
    choose_fs->setObjectName(QStringLiteral("choose_fs"));
    choose_fs->setGeometry(QRect(450, 70, 31, 31));
    choose_fs->setFont(buttonFont);
    choose_fs->setStyleSheet(QStringLiteral("color: rgb(53, 112, 168);"));

    tabWidget->addTab(config, QString());

    logo = new QWidget();
    logo->setObjectName(QStringLiteral("logo"));

    debug_box = new QPlainTextEdit(logo);
    debug_box->setObjectName(QStringLiteral("debug_box"));
    debug_box->setGeometry(QRect(10, 20, 481, 221));
    debug_box->setReadOnly(true);
    // A maximum block count of 0 means no limit: the log keeps every line for as long as the
    // window lives.
    debug_box->setMaximumBlockCount(0);

    tabWidget->addTab(logo, QString());

    // Created after the tab widget, so it covers the tab widget's last row.
    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(QRect(0, 280, 511, 61));
    frame->setMinimumSize(QSize(511, 61));
    frame->setMaximumSize(QSize(511, 61));
    // A style sheet with no selector also applies to the frame's children, so the status text and
    // the logo label get the white background too.
    frame->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);

    status = new QLabel(frame);
    status->setObjectName(QStringLiteral("status"));
    // Right-aligned, so the status text ends at x 471 whatever its length, clear of the logo,
    // which spans x 30 to 271.
    status->setGeometry(QRect(280, 10, 191, 35));
    QFont statusFont;
    statusFont.setFamily(QStringLiteral("黑体"));
    statusFont.setPointSize(18);
    status->setFont(statusFont);
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    label_4 = new QLabel(frame);
    label_4->setObjectName(QStringLiteral("label_4"));
    label_4->setGeometry(QRect(30, 0, 241, 61));
    // The logo is drawn as a border-image scaled to 241 by 61, and retranslate_ui empties the
    // label's text so nothing is drawn over it.
    label_4->setStyleSheet(QStringLiteral("border-image: url(:/t7t9/image/logo.jpg);"));

    // Must come after every widget above exists, because it sets texts on all of them without
    // checking for null.
    retranslate_ui(dialog);

    // Opens on the operation page whatever tab was current while the pages were being added.
    tabWidget->setCurrentIndex(0);

    // Must run last, once every object name is set; connections are made by name, so renaming a
    // button or a slot silently drops its connection.
    QMetaObject::connectSlotsByName(dialog);
}

// Routes every visible string through the "Dialog" translation context, so an installed translator
// for that context replaces them.
void DialogForm::retranslate_ui(QDialog *dialog)
{
    // The window title is the dialog's own business.
    Q_UNUSED(dialog);

    burn->setText(QCoreApplication::translate("Dialog", "开始", nullptr));
    label_2->setText(QCoreApplication::translate("Dialog", "AP MAC", nullptr));
    label_3->setText(QCoreApplication::translate("Dialog", "STA MAC", nullptr));
    // Clearing first keeps a repeated call from doubling the two modes, but it also resets the
    // current choice to the first item.
    speed->clear();
    speed->insertItems(0, QStringList()
        << QCoreApplication::translate("Dialog", "IMG烧写", nullptr)
        << QCoreApplication::translate("Dialog", "MAC查询", nullptr));
    tabWidget->setTabText(tabWidget->indexOf(t7t9_burn),
                          QCoreApplication::translate("Dialog", "操作", nullptr));
    // Empties the firmware path on every call, so calling this after a path has been filled in
    // loses it, while path_fs keeps its text.
    path_fw->setText(QString());
    path_fw->setPlaceholderText(QCoreApplication::translate("Dialog", "x:\\文件路径:T7T9模组固件", nullptr));
    choose_fw->setText(QCoreApplication::translate("Dialog", "\u2026", nullptr));
    path_fs->setPlaceholderText(QCoreApplication::translate("Dialog", "x:\\文件路径:minifs_rom.img", nullptr));
    choose_fs->setText(QCoreApplication::translate("Dialog", "\u2026", nullptr));
    tabWidget->setTabText(tabWidget->indexOf(config),
                          QCoreApplication::translate("Dialog", "配置", nullptr));
    tabWidget->setTabText(tabWidget->indexOf(logo),
                          QCoreApplication::translate("Dialog", "日志", nullptr));
    status->setText(QCoreApplication::translate("Dialog", "就绪", nullptr));
    // Left empty so that only the border-image logo shows.
    label_4->setText(QString());
}
