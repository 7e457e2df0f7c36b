// Reading an image file in pieces: the whole file when nothing stops it,
// and no further piece once a stop has been asked for, also when the
// engine reads an image to program it.

#include "image_read.h"
#include "mpthread.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

class ImageReadTest : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void engine_read_data();
    void engine_read();
};

void ImageReadTest::read_data()
{
    QTest::addColumn<int>("file_size");
    QTest::addColumn<int>("stop_after"); // looks at the stop answered with "go on"; -1: never stopped
    QTest::addColumn<int>("expected");

    // Pieces of 1000 bytes.
    QTest::newRow("never stopped") << 2500 << -1 << 2500;
    QTest::newRow("stopped after the first piece") << 2500 << 1 << 1000;
    QTest::newRow("stopped before the first piece") << 2500 << 0 << 0;
    QTest::newRow("file shorter than its size said") << 1800 << -1 << 1800;
}

void ImageReadTest::read()
{
    QFETCH(int, file_size);
    QFETCH(int, stop_after);
    QFETCH(int, expected);

    QByteArray content(file_size, '\0');
    for (int i = 0; i < file_size; ++i)
        content[i] = static_cast<char>(i * 7 + (i >> 8));
    QBuffer file(&content);
    QVERIFY(file.open(QIODevice::ReadOnly));

    const int size = 2500;
    QByteArray data(size, '\0');
    int looks = 0;
    const auto stopped = [&] { return stop_after >= 0 && looks++ >= stop_after; };

    QCOMPARE(read_in_pieces(&file, data.data(), size, stopped, 1000), qint64(expected));
    QCOMPARE(file.pos(), qint64(expected)); // nothing read beyond what is returned
    QCOMPARE(data.left(expected), content.left(expected));
}

// An image one byte larger than a piece. The engine has no port: without
// a stop the image is read whole and the transfer fails at once.
void ImageReadTest::engine_read_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("stop before programming") << true;
    QTest::newRow("no stop") << false;
}

void ImageReadTest::engine_read()
{
    QFETCH(bool, stopped);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.img"));
    const qint64 size = image_read_piece + 1;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
    file.close();

    MPThread engine(nullptr);
    QList<int> maxima;
    QObject::connect(&engine, &MPThread::ui_set_progress_max, [&](int max) { maxima.append(max); });
    if (stopped)
        engine.stop();

    QCOMPARE(engine.flash_image({ QStringLiteral("20000"), QStringLiteral("80000"), path }), -1);
    if (stopped) {
        const qint64 read = engine.image_bytes_read();
        QVERIFY2(read <= image_read_piece, qPrintable(QString::number(read)));
    } else {
        QCOMPARE(engine.image_bytes_read(), size);
        QCOMPARE(maxima, QList<int>({ int(size) }));
    }
}

QTEST_GUILESS_MAIN(ImageReadTest)
#include "tst_image_read.moc"
