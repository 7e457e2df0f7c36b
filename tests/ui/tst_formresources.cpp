/*
 * Checks that the pictures and icons built into the program match the files committed under the ui
 * folder. Two JPEG pictures must be stored uncompressed, be byte for byte the same as their
 * sources, and have fixed sizes. The QR code must decode to the expected domain through the
 * external zbarimg tool. The window icon must be one 128 x 128 image that uses transparency, and
 * the Windows .ico file must have a fixed layout. main records whether the pictures are reachable
 * before the application object exists, and the first test checks that record.
 */
#include "windowicon.h"

#include <QtTest>
#include <QtWidgets>

#ifndef T7T9_UI_DIR
#error "T7T9_UI_DIR must name the source folder ui/"
#endif

// Set by main() before the application object exists.
static bool pictures_registered_at_start = false;

class FormResourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void registered_before_main();
    void tree();
    void pictures_data();
    void pictures();
    void qr_code_names_the_domain();
    void window_icon();
    void windows_icon_file();
};

void FormResourcesTest::registered_before_main()
{
    // main sets the flag before building QApplication, so passing means the pictures were
    // registered before main's body ran.
    QVERIFY(pictures_registered_at_start);
}

void FormResourcesTest::tree()
{
    // Comparing whole name lists fails on any extra or missing entry, not only on a missing one.
    QCOMPARE(QDir(":/t7t9").entryList(), QStringList{"image"});
    QCOMPARE(QDir(":/t7t9/image").entryList(), (QStringList{"logo.jpg", "rivade.jpg"}));
}

void FormResourcesTest::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("size");

    QTest::newRow("banner") << ":/t7t9/image/logo.jpg" << "image/logo.jpg" << QSize(371, 90);
    QTest::newRow("QR code") << ":/t7t9/image/rivade.jpg" << "image/rivade.jpg" << QSize(430, 430);
}

void FormResourcesTest::pictures()
{
    QFETCH(QString, path);
    QFETCH(QString, source);
    QFETCH(QSize, size);

    QResource resource(path);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);

    QFile compiled(path);
    QVERIFY(compiled.open(QIODevice::ReadOnly));
    QFile committed(QStringLiteral(T7T9_UI_DIR "/") + source);
    QVERIFY(committed.open(QIODevice::ReadOnly));
    // A stale resource or an edited source picture makes the two byte arrays differ.
    QCOMPARE(compiled.readAll(), committed.readAll());

    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    // The reader takes this size from the JPEG header without decoding; the check after read()
    // confirms the decoded image agrees.
    QCOMPARE(reader.size(), size);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
}

void FormResourcesTest::qr_code_names_the_domain()
{
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    // A set-up matter: only a machine that has not been set up may skip, never CI.
    if (zbarimg.isEmpty() && qEnvironmentVariableIsSet("CI"))
        QFAIL("zbarimg (zbar-tools) is not installed (scripts/setup.sh installs it)");
    if (zbarimg.isEmpty())
        QSKIP("zbarimg (zbar-tools) is not installed");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath("rivade.jpg");
    // The picture is copied to a real file because a ":/" resource path exists only inside this
    // process, and zbarimg cannot open it.
    QVERIFY(QFile::copy(":/t7t9/image/rivade.jpg", copy));

    QProcess zbar;
    zbar.start(zbarimg, {"--quiet", "--raw", copy});
    QVERIFY(zbar.waitForFinished(30000));
    QCOMPARE(zbar.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zbar.exitCode(), 0);
    // trimmed() drops the line end that zbarimg prints after the decoded text.
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), QString("korvane.com"));
}

void FormResourcesTest::window_icon()
{
    const QIcon icon = t7t9_window_icon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(128, 128)});

    const QImage image(":/icon/t7t9.png");
    QCOMPARE(image.size(), QSize(128, 128));
    QVERIFY(image.hasAlphaChannel());
    // A transparent corner and an opaque centre show that the alpha channel is really used, not
    // merely present.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(64, 64)), 255);
}

static quint16 le16(const QByteArray &d, int at)
{
    // Little-endian: the bytes 0x80 0x00 give 128.
    return quint16(quint8(d[at]) | quint8(d[at + 1]) << 8);
}

static quint32 le32(const QByteArray &d, int at)
{
    return quint32(le16(d, at)) | quint32(le16(d, at + 2)) << 16;
}

// The icon of the Windows executable: one 128 x 128 image with 32 bits per
// pixel, stored as a bitmap with its 1-bit mask.
void FormResourcesTest::windows_icon_file()
{
    QFile file(QStringLiteral(T7T9_UI_DIR "/icon/t7t9.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray d = file.readAll();
    // 40 header bytes + 65536 colour bytes + 2048 mask bytes = 67624; with the 6-byte header and
    // one 16-byte entry the file is 67646 bytes.
    const quint32 imageBytes = 40 + 128 * 128 * 4 + 128 * 128 / 8;
    QCOMPARE(d.size(), int(6 + 16 + imageBytes));

    QCOMPARE(le16(d, 0), quint16(0));       // reserved
    QCOMPARE(le16(d, 2), quint16(1));       // icon
    QCOMPARE(le16(d, 4), quint16(1));       // one image
    QCOMPARE(quint8(d[6]), quint8(128));    // width
    QCOMPARE(quint8(d[7]), quint8(128));    // height
    QCOMPARE(le16(d, 12), quint16(32));     // bits per pixel
    QCOMPARE(le32(d, 14), imageBytes);
    QCOMPARE(le32(d, 18), quint32(22));     // offset of the image

    QCOMPARE(le32(d, 22), quint32(40));     // BITMAPINFOHEADER, not PNG
    QCOMPARE(le32(d, 26), quint32(128));
    QCOMPARE(le32(d, 30), quint32(256));    // colour rows and mask rows
    QCOMPARE(le16(d, 36), quint16(32));
    QCOMPARE(le32(d, 38), quint32(0));      // uncompressed
}

int main(int argc, char **argv)
{
    pictures_registered_at_start = QFile::exists(":/t7t9/image/logo.jpg")
                                   && QFile::exists(":/t7t9/image/rivade.jpg");
    QApplication app(argc, argv);
    FormResourcesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formresources.moc"
