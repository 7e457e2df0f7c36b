#include "dialogform.h"

#include <QtTest>
#include <QtWidgets>

#ifndef T7T9_FONT_CONF
#error "T7T9_FONT_CONF must name the font alias file"
#endif

// Runs the form with a font configuration of its own: the system's fonts,
// and no alias but ours. The form's Chinese font names have to resolve to
// the installed Chinese font, so that its texts show real characters.
class FormFontsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void chinese_texts_data();
    void chinese_texts();
};

static const QString chinese_font = "WenQuanYi Micro Hei";

void FormFontsTest::initTestCase()
{
    if (!QFontDatabase().families().contains(chinese_font))
        QSKIP("fonts-wqy-microhei is not installed");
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
               "  <include>" T7T9_FONT_CONF "</include>\n"
               "</fontconfig>\n");
    conf.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(conf.fileName()));

    QApplication app(argc, argv);
    FormFontsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formfonts.moc"
