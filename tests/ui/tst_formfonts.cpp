#include "dialogform.h"

#include <QtTest>
#include <QtWidgets>

#ifndef T7T9_FONT_CONF
#error "T7T9_FONT_CONF must name the font alias file"
#endif

// Runs the form with a font configuration of its own: the system's fonts,
// its metric aliases (Calibri is shown with Carlito) and no other alias but
// ours. The form's Chinese font names have to resolve to the installed
// stand-in, so that its texts show real characters, and every text has to
// fit the widget that shows it.
//
// The form's geometry is in pixels and its fonts in points, so whether a
// text fits depends on the screen's resolution: the texts are measured at
// 96 dots per inch, the resolution that the geometry was drawn for and the
// usual one of a Linux desktop.
class FormFontsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void chinese_texts_data();
    void chinese_texts();
    void texts_fit_data();
    void texts_fit();
};

static const QString chinese_font = "WenQuanYi Zen Hei Mono";

// Where the fonts are a set-up matter: only a machine that has not been set
// up may skip, never CI.
static bool require(bool present, const char *what)
{
    if (present)
        return true;
    const QByteArray message = QByteArray(what) + " is not installed (scripts/setup.sh installs it)";
    if (qEnvironmentVariableIsSet("CI"))
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    else
        QTest::qSkip(message.constData(), __FILE__, __LINE__);
    return false;
}

void FormFontsTest::initTestCase()
{
    const QStringList families = QFontDatabase().families();
    if (!require(families.contains(chinese_font), "fonts-wqy-zenhei"))
        return;
    require(families.contains("Carlito"), "fonts-crosextra-carlito");
}

void FormFontsTest::chinese_texts_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("text");

    QTest::newRow("tab titles") << "tabWidget" << "操作配置日志";
    QTest::newRow("start button") << "burn" << "开始";
    QTest::newRow("chooser") << "choose_fw" << "\u2026";
    QTest::newRow("modes") << "speed" << "IMG烧写MAC查询";
    QTest::newRow("firmware placeholder") << "path_fw" << "x:\\文件路径:T7T9模组固件";
    QTest::newRow("file system placeholder") << "path_fs" << "x:\\文件路径:minifs_rom.img";
    QTest::newRow("status") << "status" << "就绪";
}

void FormFontsTest::chinese_texts()
{
    QFETCH(QString, widget);
    QFETCH(QString, text);

    QDialog dialog;
    DialogForm ui;
    ui.setup_ui(&dialog);
    QWidget *w = dialog.findChild<QWidget *>(widget);
    QVERIFY(w);

    QCOMPARE(QFontInfo(w->font()).family(), chinese_font);
    const QRawFont raw = QRawFont::fromFont(w->font());
    QVERIFY(raw.isValid());
    for (const QChar c : text)
        QVERIFY2(raw.supportsCharacter(c), qPrintable(QString("no glyph for %1").arg(c)));
}

// The rectangle in which the widget shows a text, as its style lays it out:
// the text is cut where it leaves this rectangle.
static QRect text_rect(QWidget *w, int index)
{
    QStyle *style = w->style();
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = combo->itemText(index);
        return style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    }
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        // The line edit keeps 2 pixels left and right and 1 above and below.
        return style->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                .marginsRemoved(edit->textMargins())
                .adjusted(2, 1, -2, -1);
    }
    if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        QTabBar *bar = tabs->tabBar();
        QStyleOptionTab option;
        option.initFrom(bar);
        option.shape = bar->shape();
        option.rect = bar->tabRect(index);
        option.text = bar->tabText(index);
        return style->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
    }
    return w->contentsRect();
}

void FormFontsTest::texts_fit_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("index"); // of a combo item or a tab
    QTest::addColumn<QString>("text");

    QTest::newRow("mode IMG烧写") << "speed" << 0 << "IMG烧写";
    QTest::newRow("mode MAC查询") << "speed" << 1 << "MAC查询";
    QTest::newRow("tab 操作") << "tabWidget" << 0 << "操作";
    QTest::newRow("tab 配置") << "tabWidget" << 1 << "配置";
    QTest::newRow("tab 日志") << "tabWidget" << 2 << "日志";
    QTest::newRow("start button") << "burn" << 0 << "开始";
    QTest::newRow("firmware chooser") << "choose_fw" << 0 << "\u2026";
    QTest::newRow("file-system chooser") << "choose_fs" << 0 << "\u2026";
    QTest::newRow("AP label") << "label_2" << 0 << "AP MAC";
    QTest::newRow("STA label") << "label_3" << 0 << "STA MAC";
    QTest::newRow("firmware placeholder") << "path_fw" << 0 << "x:\\文件路径:T7T9模组固件";
    QTest::newRow("file-system placeholder") << "path_fs" << 0 << "x:\\文件路径:minifs_rom.img";
    QTest::newRow("AP address") << "ap_mac" << 0 << "AA:BB:CC:DD:EE:F0";
    // The status line shows the dialog's texts; the widest of them count.
    QTest::newRow("status 就绪") << "status" << 0 << "就绪";
    QTest::newRow("status 文件系统下载中") << "status" << 0 << "文件系统下载中";
    QTest::newRow("status MAC获取失败") << "status" << 0 << "MAC获取失败";
    QTest::newRow("status 串口打开失败") << "status" << 0 << "串口打开失败";
}

void FormFontsTest::texts_fit()
{
    QFETCH(QString, widget);
    QFETCH(int, index);
    QFETCH(QString, text);

    QDialog dialog;
    DialogForm ui;
    ui.setup_ui(&dialog);
    dialog.show();
    QWidget *w = dialog.findChild<QWidget *>(widget);
    QVERIFY(w);

    const QFont font = qobject_cast<QTabWidget *>(w) ? static_cast<QTabWidget *>(w)->tabBar()->font()
                                                    : w->font();
    const QFontMetrics metrics(font);
    const QRect room = text_rect(w, index);
    const QSize needed(metrics.horizontalAdvance(text), metrics.height());
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(QString("\"%1\" in %2 %3 pt needs %4 x %5 pixels, has %6 x %7")
                                .arg(text, QFontInfo(font).family())
                                .arg(QFontInfo(font).pointSize())
                                .arg(needed.width()).arg(needed.height())
                                .arg(room.width()).arg(room.height())));
}

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QFile conf(dir.filePath("fonts.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return 1;
    conf.write("<?xml version=\"1.0\"?>\n"
               "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig>\n"
               "  <dir>/usr/share/fonts</dir>\n"
               "  <cachedir>" + QFile::encodeName(dir.filePath("cache")) + "</cachedir>\n"
               "  <cachedir>/var/cache/fontconfig</cachedir>\n"
               "  <include ignore_missing=\"yes\">/usr/share/fontconfig/conf.avail/30-metric-aliases.conf</include>\n"
               "  <include>" T7T9_FONT_CONF "</include>\n"
               "</fontconfig>\n");
    conf.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(conf.fileName()));
    qputenv("QT_FONT_DPI", "96");

    QApplication app(argc, argv);
    FormFontsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formfonts.moc"
