/*
 * Tests DialogForm's setup_ui on a plain QDialog: the starting state, each widget's class, parent,
 * geometry and style sheet, fonts, single properties, the translation of texts, connection of
 * slots by name, and how readable the progress bar's percentage is. Each test builds a fresh
 * dialog and form, so no state passes from one test to the next. Data-driven rows are tagged with
 * the widget's object name, and widgets() checks that tag against the name.
 */
#include "dialogform.h"

#include <QtTest>
#include <QtWidgets>

#include <algorithm>
#include <cmath>

// A dialog with the three button slots that the form connects by name.
class SlotDialog : public QDialog
{
    Q_OBJECT

public:
    // Names of the slots called, in order, so a test can see that one click reached exactly one
    // slot once.
    QStringList calls;

private slots:
    // Nothing in this file connects these slots, so a recorded call shows that setup_ui connected
    // them through the on_<object>_clicked naming pattern.
    void on_burn_clicked() { calls << "on_burn_clicked"; }
    void on_choose_fw_clicked() { calls << "on_choose_fw_clicked"; }
    void on_choose_fs_clicked() { calls << "on_choose_fs_clicked"; }
};

// Answers every look-up with the source text in brackets and remembers
// what it was asked, as "context|source|disambiguation|n", so that texts
// that bypass translation stand out.
class RecordingTranslator : public QTranslator
{
public:
    // Every look-up in order, including those from Qt's own widgets, which texts_are_translated
    // filters out afterwards.
    QStringList asked;

    // A default translator with nothing loaded reports itself empty; this one reports content, so
    // it counts as a real translator.
    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation, int n) const override
    {
        // translate is const in the base class, but recording has to change asked; the only
        // instance is a non-const local in texts_are_translated.
        auto self = const_cast<RecordingTranslator *>(this);
        // For example, a look-up of 开始 in the Dialog context with no disambiguation is recorded as
        // Dialog|开始|(null)|-1.
        self->asked << QStringLiteral("%1|%2|%3|%4")
                           .arg(QString::fromUtf8(context), QString::fromUtf8(sourceText))
                           .arg(disambiguation ? QString::fromUtf8(disambiguation)
                                               : QStringLiteral("(null)"))
                           .arg(n);
        // The brackets make every translated text recognisable, so later checks can tell
        // translated texts from plain ones.
        return QLatin1Char('[') + QString::fromUtf8(sourceText) + QLatin1Char(']');
    }
};

class DialogFormTest : public QObject
{
    Q_OBJECT

private slots:
    void state_after_set_up();
    void widgets_data();
    void widgets();
    void fonts_data();
    void fonts();
    void properties();
    void texts_are_translated();
    void buttons_run_slots_by_name_data();
    void buttons_run_slots_by_name();
    void progress_text_readable_data();
    void progress_text_readable();
};

// The horizontal ellipsis, expected as the text of both file chooser buttons.
static const QString ellipsis = QString(QChar(0x2026));

// The order follows the form's creation order and matches the field column of widgets_data;
// reordering this list shifts every row's index.
static QVector<QWidget *> fields(const DialogForm &f)
{
    return {f.tabWidget, f.t7t9_burn, f.setting_port, f.burn, f.label_2, f.ap_mac,
            f.label_3, f.xmodem_progress, f.sta_mac, f.graphicsView, f.speed,
            f.config, f.path_fw, f.choose_fw, f.path_fs, f.choose_fs, f.logo,
            f.debug_box, f.frame, f.status, f.label_4};
}

void DialogFormTest::state_after_set_up()
{
    QDialog dialog;
    DialogForm ui;
    ui.setup_ui(&dialog);

    // An unnamed dialog is given the name Dialog, while one that already has a name keeps it, as
    // buttons_run_slots_by_name checks.
    QCOMPARE(dialog.objectName(), QString("Dialog"));
    QCOMPARE(dialog.size(), QSize(508, 340));
    QCOMPARE(dialog.minimumSize(), QSize(0, 0));
    // No fixed size is imposed, so the dialog can still be resized even though its children are
    // placed absolutely.
    QCOMPARE(dialog.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(dialog.windowTitle().isEmpty());

    QCOMPARE(ui.tabWidget->count(), 3);
    QCOMPARE(ui.tabWidget->currentIndex(), 0);
    QCOMPARE(ui.tabWidget->currentWidget(), ui.t7t9_burn);
    QCOMPARE(ui.tabWidget->tabText(0), QString("操作"));

    QCOMPARE(ui.speed->count(), 2);
    QCOMPARE(ui.speed->itemText(0), QString("IMG烧写"));
    QCOMPARE(ui.speed->itemText(1), QString("MAC查询"));
    QCOMPARE(ui.speed->currentIndex(), 0);
    QCOMPARE(ui.speed->currentText(), QString("IMG烧写"));

    QCOMPARE(ui.setting_port->count(), 0);
    QVERIFY(ui.setting_port->currentText().isEmpty());

    QVERIFY(ui.path_fw->text().isEmpty());
    QVERIFY(ui.path_fs->text().isEmpty());
    QCOMPARE(ui.path_fw->placeholderText(), QString("x:\\文件路径:T7T9模组固件"));
    QCOMPARE(ui.path_fs->placeholderText(), QString("x:\\文件路径:minifs_rom.img"));
    // A single backslash shows that the placeholder holds one literal backslash character, not an
    // escape pair.
    QCOMPARE(ui.path_fw->placeholderText().count(QLatin1Char('\\')), 1);

    QVERIFY(ui.ap_mac->text().isEmpty());
    QVERIFY(ui.sta_mac->text().isEmpty());
    QVERIFY(ui.ap_mac->isReadOnly());
    QVERIFY(ui.sta_mac->isReadOnly());

    QCOMPARE(ui.xmodem_progress->value(), 0);
    QCOMPARE(ui.xmodem_progress->minimum(), 0);
    QCOMPARE(ui.xmodem_progress->maximum(), 100);
    QVERIFY(ui.xmodem_progress->isTextVisible());

    QCOMPARE(ui.status->text(), QString("就绪"));
    QVERIFY(ui.status->styleSheet().isEmpty());

    QVERIFY(ui.debug_box->toPlainText().isEmpty());
    // An empty plain-text document still holds one block, so the count is 1, not 0.
    QCOMPARE(ui.debug_box->blockCount(), 1);
}

void DialogFormTest::widgets_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    // -1 marks a widget placed by geometry; 0 to 2 is the page's index in the tab widget.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("styleSheet");

    // Style sheets are compared as exact strings, so spacing and the trailing semicolon matter.
    const QString blue = "color: rgb(53, 112, 168);";
    // Pages are moved into the tab widget's internal stacked widget, which carries this object
    // name.
    const QString page = "qt_tabwidget_stackedwidget";
    // A null rectangle, never compared: the tab widget sets the pages' geometry itself.
    const QRect byTabWidget;

    QTest::newRow("tabWidget") << 0 << "QTabWidget" << "Dialog" << -1 << QRect(0, 0, 511, 281) << "";
    QTest::newRow("t7t9_burn") << 1 << "QWidget" << page << 0 << byTabWidget << "";
    QTest::newRow("setting_port") << 2 << "QComboBox" << "t7t9_burn" << -1 << QRect(140, 40, 191, 31) << "";
    QTest::newRow("burn") << 3 << "QPushButton" << "t7t9_burn" << -1 << QRect(350, 40, 111, 31) << blue;
    QTest::newRow("label_2") << 4 << "QLabel" << "t7t9_burn" << -1 << QRect(40, 150, 91, 31) << blue;
    QTest::newRow("ap_mac") << 5 << "QLineEdit" << "t7t9_burn" << -1 << QRect(140, 150, 201, 31) << "";
    QTest::newRow("label_3") << 6 << "QLabel" << "t7t9_burn" << -1 << QRect(40, 200, 101, 31) << blue;
    QTest::newRow("xmodem_progress") << 7 << "QProgressBar" << "t7t9_burn" << -1 << QRect(40, 100, 421, 31) << blue;
    QTest::newRow("sta_mac") << 8 << "QLineEdit" << "t7t9_burn" << -1 << QRect(140, 200, 201, 31) << "";
    QTest::newRow("graphicsView") << 9 << "QGraphicsView" << "t7t9_burn" << -1 << QRect(365, 140, 100, 100)
                                  << "border-image: url(:/t7t9/image/rivade.jpg);";
    QTest::newRow("speed") << 10 << "QComboBox" << "t7t9_burn" << -1 << QRect(40, 40, 81, 31) << "";
    QTest::newRow("config") << 11 << "QWidget" << page << 1 << byTabWidget << "";
    QTest::newRow("path_fw") << 12 << "QLineEdit" << "config" << -1 << QRect(20, 20, 421, 31) << "";
    QTest::newRow("choose_fw") << 13 << "QPushButton" << "config" << -1 << QRect(450, 20, 31, 31) << blue;
    QTest::newRow("path_fs") << 14 << "QLineEdit" << "config" << -1 << QRect(20, 70, 421, 31) << "";
    QTest::newRow("choose_fs") << 15 << "QPushButton" << "config" << -1 << QRect(450, 70, 31, 31) << blue;
    QTest::newRow("logo") << 16 << "QWidget" << page << 2 << byTabWidget << "";
    QTest::newRow("debug_box") << 17 << "QPlainTextEdit" << "logo" << -1 << QRect(10, 20, 481, 221) << "";
    QTest::newRow("frame") << 18 << "QFrame" << "Dialog" << -1 << QRect(0, 280, 511, 61)
                           << "background-color: rgb(255, 255, 255);";
    QTest::newRow("status") << 19 << "QLabel" << "frame" << -1 << QRect(280, 10, 191, 35) << "";
    QTest::newRow("label_4") << 20 << "QLabel" << "frame" << -1 << QRect(30, 0, 241, 61)
                             << "border-image: url(:/t7t9/image/logo.jpg);";
}

// Each widget by its field, in creation order; nothing moves when the
// window is resized, since nothing is laid out.
void DialogFormTest::widgets()
{
    QFETCH(int, field);
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(int, tab);
    QFETCH(QRect, geometry);
    QFETCH(QString, styleSheet);

    QDialog dialog;
    DialogForm ui;
    ui.setup_ui(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Resizing after the window is exposed and then flushing posted events gives any layout the
    // chance to move widgets before their geometry is compared.
    dialog.resize(900, 700);
    QCoreApplication::sendPostedEvents();

    const QVector<QWidget *> all = fields(ui);
    // The fixed count keeps fields() in step with the 21 rows of widgets_data.
    QCOMPARE(all.size(), 21);
    QWidget *w = all.at(field);
    QVERIFY(w);
    // Each row tag is the widget's object name, so the tag doubles as the expected name.
    QCOMPARE(w->objectName(), QString(QTest::currentDataTag()));
    QCOMPARE(QString(w->metaObject()->className()), className);
    QCOMPARE(dialog.findChild<QWidget *>(w->objectName()), w);
    // Exactly one child has this name, so findChild cannot have returned a widget with the same
    // name.
    QCOMPARE(dialog.findChildren<QWidget *>(w->objectName()).size(), 1);
    QVERIFY(w->parentWidget());
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->styleSheet(), styleSheet);

    if (tab >= 0) {
        QCOMPARE(ui.tabWidget->indexOf(w), tab);
    } else {
        QCOMPARE(w->geometry(), geometry);
        // Siblings stand in creation order among their parent's children.
        QWidget *before = nullptr;
        // Walks back to the nearest earlier field with the same parent. For sta_mac (8) this is
        // xmodem_progress (7). For path_fw (12) no earlier field has config as parent, so before
        // stays null and the order check is skipped.
        for (int i = field - 1; i >= 0 && !before; --i) {
            if (all.at(i)->parentWidget() == w->parentWidget())
                before = all.at(i);
        }
        if (before) {
            const QObjectList siblings = w->parentWidget()->children();
            // children() keeps insertion order, so this index comparison reflects creation order.
            QVERIFY(siblings.indexOf(before) < siblings.indexOf(w));
        }
    }
}

void DialogFormTest::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("weight");

    // Weights use Qt 5's scale: 50 is normal and 75 is bold, which the bold check relies on.
    QTest::newRow("tabWidget") << "tabWidget" << true << "黑体" << 12 << 50;
    QTest::newRow("burn") << "burn" << true << "宋体" << 16 << 75;
    QTest::newRow("choose_fw") << "choose_fw" << true << "宋体" << 16 << 75;
    QTest::newRow("choose_fs") << "choose_fs" << true << "宋体" << 16 << 75;
    QTest::newRow("label_2") << "label_2" << true << "Calibri" << 16 << 75;
    QTest::newRow("label_3") << "label_3" << true << "Calibri" << 16 << 75;
    QTest::newRow("xmodem_progress") << "xmodem_progress" << true << "Calibri" << 14 << 50;
    QTest::newRow("status") << "status" << true << "黑体" << 18 << 50;
    // These have no font of their own and take the tab widget's.
    for (const char *name : {"setting_port", "speed", "ap_mac", "sta_mac",
                             "path_fw", "path_fs", "debug_box"})
        QTest::newRow(name) << name << false << "黑体" << 12 << 50;
}

void DialogFormTest::fonts()
{
    QFETCH(QString, name);
    QFETCH(bool, own);
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    QFETCH(int, weight);

    QDialog dialog;
    DialogForm ui;
    ui.setup_ui(&dialog);
    // Polishing the dialog and then the widget lets the style finish its adjustments before the
    // font is read.
    dialog.ensurePolished();

    QWidget *w = dialog.findChild<QWidget *>(name);
    QVERIFY(w);
    w->ensurePolished();
    // WA_SetFont is set only for a font assigned to the widget itself, which separates own fonts
    // from inherited ones.
    QCOMPARE(w->testAttribute(Qt::WA_SetFont), own);
    QCOMPARE(w->font().family(), family);
    QCOMPARE(w->font().pointSize(), pointSize);
    QCOMPARE(w->font().weight(), weight);
    QCOMPARE(w->font().bold(), weight > 50);
}

void DialogFormTest::properties()
{
    QDialog dialog;
    DialogForm ui;
    ui.setup_ui(&dialog);

    QCOMPARE(ui.tabWidget->minimumSize(), QSize(511, 281));
    QCOMPARE(ui.tabWidget->maximumSize(), QSize(511, 281));
    QCOMPARE(ui.tabWidget->iconSize(), QSize(32, 32));

    // 0x84 is Qt::AlignHCenter | Qt::AlignVCenter. Comparing as int makes the whole flag set
    // match, not just one bit.
    QCOMPARE(int(ui.ap_mac->alignment()), 0x84);
    QCOMPARE(int(ui.sta_mac->alignment()), 0x84);

    // 0x81 is Qt::AlignLeft | Qt::AlignVCenter.
    QCOMPARE(int(ui.xmodem_progress->alignment()), 0x81);
    QCOMPARE(ui.xmodem_progress->orientation(), Qt::Horizontal);
    QVERIFY(!ui.xmodem_progress->invertedAppearance());

    QVERIFY(ui.graphicsView->autoFillBackground());
    // No scene is set; the view shows its picture only through the border image in its style
    // sheet.
    QVERIFY(!ui.graphicsView->scene());

    QCOMPARE(ui.speed->layoutDirection(), Qt::LeftToRight);

    QVERIFY(!ui.path_fw->isReadOnly());
    QVERIFY(!ui.path_fs->isReadOnly());
    QCOMPARE(ui.path_fw->cursorMoveStyle(), Qt::VisualMoveStyle);
    // The two path fields differ in cursor move style, and each is pinned separately.
    QCOMPARE(ui.path_fs->cursorMoveStyle(), Qt::LogicalMoveStyle);

    QVERIFY(ui.debug_box->isReadOnly());
    // 0 means the log keeps all of its blocks with no limit.
    QCOMPARE(ui.debug_box->maximumBlockCount(), 0);

    QCOMPARE(ui.frame->minimumSize(), QSize(511, 61));
    QCOMPARE(ui.frame->maximumSize(), QSize(511, 61));
    QCOMPARE(ui.frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(ui.frame->frameShadow(), QFrame::Raised);

    // 0x82 is Qt::AlignRight | Qt::AlignVCenter.
    QCOMPARE(int(ui.status->alignment()), 0x82);
    QVERIFY(ui.label_4->text().isEmpty());
    // label_4 likewise shows its picture only through its style sheet, so the label holds neither
    // text nor pixmap.
    QVERIFY(ui.label_4->pixmap(Qt::ReturnByValue).isNull());

    // The frame is created after the tab widget and so lies above its last row.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Point (5, 280) lies in both the tab widget's last row (rows 0 to 280) and the frame's first
    // row (from 280). childAt returns the topmost widget, which is the frame, created later.
    QCOMPARE(dialog.childAt(5, 280), ui.frame);

    // Typing reaches the path fields only; the MAC fields still let the
    // operator select their text.
    ui.tabWidget->setCurrentWidget(ui.config);
    QTest::keyClicks(ui.path_fw, "C:\\fw 1.img");
    QCOMPARE(ui.path_fw->text(), QString("C:\\fw 1.img"));
    ui.tabWidget->setCurrentWidget(ui.t7t9_burn);
    ui.ap_mac->setText("00:11:22:33:44:55");
    // A read-only field ignores the typed x, so the text stays as set.
    QTest::keyClicks(ui.ap_mac, "x");
    QCOMPARE(ui.ap_mac->text(), QString("00:11:22:33:44:55"));
    ui.ap_mac->selectAll();
    QCOMPARE(ui.ap_mac->selectedText(), QString("00:11:22:33:44:55"));
    ui.tabWidget->setCurrentWidget(ui.logo);
    // The keys go to the viewport, which receives input for a plain text edit; being read-only
    // keeps the log empty.
    QTest::keyClicks(ui.debug_box->viewport(), "x");
    QVERIFY(ui.debug_box->toPlainText().isEmpty());
}

void DialogFormTest::texts_are_translated()
{
    RecordingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));

    QDialog dialog;
    DialogForm ui;
    ui.setup_ui(&dialog);
    // Removing the translator right after setup_ui limits the record to look-ups made while the
    // form was built.
    QCoreApplication::removeTranslator(&translator);

    // The list follows setup_ui's look-up order. The ellipsis appears twice because each chooser
    // asks for its own text.
    const QStringList expected = {
        "开始", "AP MAC", "STA MAC", "IMG烧写", "MAC查询", "操作",
        "x:\\文件路径:T7T9模组固件", ellipsis, "x:\\文件路径:minifs_rom.img",
        ellipsis, "配置", "日志", "就绪"};
    QStringList asked;
    for (const QString &text : expected)
        asked << QStringLiteral("Dialog|%1|(null)|-1").arg(text);
    // Qt's own widgets ask for their texts too, under their class names.
    QStringList askedByForm;
    for (const QString &entry : translator.asked) {
        if (!entry.startsWith(QLatin1Char('Q')))
            askedByForm << entry;
    }
    // Comparing whole lists checks order and count, so a text that is asked for twice or skipped
    // fails.
    QCOMPARE(askedByForm, asked);

    auto shown = [](const QString &text) { return '[' + text + ']'; };
    QCOMPARE(ui.burn->text(), shown("开始"));
    QCOMPARE(ui.label_2->text(), shown("AP MAC"));
    QCOMPARE(ui.label_3->text(), shown("STA MAC"));
    QCOMPARE(ui.speed->currentText(), shown("IMG烧写"));
    QCOMPARE(ui.tabWidget->tabText(0), shown("操作"));
    QCOMPARE(ui.tabWidget->tabText(1), shown("配置"));
    QCOMPARE(ui.tabWidget->tabText(2), shown("日志"));
    QCOMPARE(ui.choose_fw->text(), shown(ellipsis));
    QCOMPARE(ui.choose_fs->text(), shown(ellipsis));
    QCOMPARE(ui.status->text(), shown("就绪"));
    // label_4 and path_fw have no text, and the window title stays empty even with the translator
    // installed.
    QVERIFY(ui.label_4->text().isEmpty());
    QVERIFY(ui.path_fw->text().isEmpty());
    QVERIFY(dialog.windowTitle().isEmpty());
}

void DialogFormTest::buttons_run_slots_by_name_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("slot");

    QTest::newRow("burn") << "burn" << 0 << "on_burn_clicked";
    QTest::newRow("choose_fw") << "choose_fw" << 1 << "on_choose_fw_clicked";
    QTest::newRow("choose_fs") << "choose_fs" << 1 << "on_choose_fs_clicked";
}

void DialogFormTest::buttons_run_slots_by_name()
{
    QFETCH(QString, button);
    QFETCH(int, tab);
    QFETCH(QString, slot);

    SlotDialog dialog;
    // The name set here lets the test check that setup_ui keeps an existing object name while it
    // still connects the slots.
    dialog.setObjectName("mainDialog");
    DialogForm ui;
    ui.setup_ui(&dialog);
    QCOMPARE(dialog.objectName(), QString("mainDialog"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Each button's tab is made current so the button is visible and receives the mouse click.
    ui.tabWidget->setCurrentIndex(tab);
    auto b = dialog.findChild<QPushButton *>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(dialog.calls, QStringList{slot});
    // A second click has to add exactly one call; two new calls would mean the slot was connected
    // twice.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(dialog.calls, (QStringList{slot, slot}));
}

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them.
static double luminance(QRgb rgb)
{
    // Converts one sRGB channel to linear light: 255 gives 1.0 and 0 gives 0. Values at or below
    // 0.03928 after scaling use the linear segment.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

static double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the ratio runs from 1 for identical colours to 21 for
    // black on white: (1.0 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void DialogFormTest::progress_text_readable_data()
{
    QTest::addColumn<int>("value");
    // Each value puts a different part of the bar behind the percentage, so each background is
    // checked on its own.
    QTest::newRow("text over the filled part") << 80;
    QTest::newRow("text over the empty part") << 20;
}

// The percentage has to stand out from what lies behind it, at least 3:1,
// wherever the bar has got to. Its pixels are those that differ from the
// same bar drawn without text; the strongest of them is the text's colour.
void DialogFormTest::progress_text_readable()
{
    QFETCH(int, value);
    QDialog dialog;
    DialogForm ui;
    ui.setup_ui(&dialog);
    dialog.show();
    QProgressBar *bar = ui.xmodem_progress;
    bar->setValue(value);

    // Both grabs use the same value, so every pixel that differs belongs to the text, anti-aliased
    // edges included.
    const QImage with_text = bar->grab().toImage();
    bar->setTextVisible(false);
    const QImage without_text = bar->grab().toImage();
    QCOMPARE(with_text.size(), without_text.size());

    double strongest = 0;
    int text_pixels = 0;
    for (int y = 0; y < with_text.height(); ++y) {
        for (int x = 0; x < with_text.width(); ++x) {
            const QRgb drawn = with_text.pixel(x, y);
            const QRgb behind = without_text.pixel(x, y);
            if (drawn == behind)
                continue;
            ++text_pixels;
            // Taking the maximum rather than an average keeps blended edge pixels, which lie close
            // to the background, from lowering the result.
            strongest = std::max(strongest, contrast(drawn, behind));
        }
    }
    // With no differing pixels, strongest would stay 0, so this first makes sure that text was
    // drawn at all.
    QVERIFY(text_pixels > 0);
    // On failure the message gives the ratio to two places, for example "contrast 2.45:1".
    QVERIFY2(strongest >= 3.0, qPrintable(QString("contrast %1:1").arg(strongest, 0, 'f', 2)));
}

// Generates main with a QApplication, which the widgets in these tests need.
QTEST_MAIN(DialogFormTest)
#include "tst_dialogform.moc"
