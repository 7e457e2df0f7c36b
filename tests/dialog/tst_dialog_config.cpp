#include "debug_capture.h"
#include "dialog_harness.h"

#include <QFileDialog>
#include <QSettings>
#include <QtTest>

#if defined(__SANITIZE_ADDRESS__)
// Qt gives up decoding a list of 0x10000000 entries when its allocation
// fails, and throws. The address sanitizer would end the process at that
// allocation instead, unless it is told to let the allocation fail as it
// does without the sanitizer.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

// The two image paths in "config.ini" in the working folder, and the two
// choosers that fill the path fields.
class DialogConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void load_data();
    void load();
    void typed_paths_survive_a_new_start();
    void refused_press_still_writes_both_keys();
    void unreadable_data();
    void unreadable();
    void unwritable_data();
    void unwritable();
    void choose_image_data();
    void choose_image();

private:
    void write_config(const QByteArray &content);
    Workplace *place = nullptr;
};

void DialogConfigTest::init()
{
    place = new Workplace;
}

void DialogConfigTest::cleanup()
{
    delete place;
    place = nullptr;
}

void DialogConfigTest::write_config(const QByteArray &content)
{
    QFile file(place->file(QStringLiteral("config.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void DialogConfigTest::load_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file; "<dir>": a folder in its place
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("fw");
    QTest::addColumn<QString>("fs");

    QByteArray noise;
    for (int i = 0; i < 512; ++i)
        noise.append(static_cast<char>((i * 151 + 7) % 256));

    QTest::newRow("no file") << QByteArray() << false << "" << "";
    QTest::newRow("both paths")
            << QByteArray("[General]\nfw.img_path=/images/fw.img\nfs.img_path=/images/fs.img\n")
            << true << "/images/fw.img" << "/images/fs.img";
    QTest::newRow("firmware path only")
            << QByteArray("[General]\nfw.img_path=/images/fw.img\n")
            << true << "/images/fw.img" << "";
    QTest::newRow("file-system path only loads nothing")
            << QByteArray("[General]\nfs.img_path=/images/fs.img\n")
            << false << "" << "";
    QTest::newRow("binary noise") << noise << false << "" << "";
    QTest::newRow("unreadable: a folder") << QByteArray("<dir>") << false << "" << "";
    QTest::newRow("paths as bytes")
            << QByteArray("[General]\nfw.img_path=@ByteArray(/images/fw.img)\nfs.img_path=/images/fs.img\n")
            << true << "/images/fw.img" << "/images/fs.img";
}

void DialogConfigTest::load()
{
    QFETCH(QByteArray, content);
    if (content == "<dir>")
        QVERIFY(QDir(place->path()).mkdir(QStringLiteral("config.ini")));
    else if (!content.isNull())
        write_config(content);

    DebugCapture debug;
    TestDialog dialog;
    DialogWidgets w(&dialog);

    QVERIFY(debug.lines().contains(QStringLiteral("settings location= \"./\" \"config.ini\"")));
    QTEST(debug.lines().contains(QStringLiteral("load old configs")), "loaded");
    QTEST(w.path_fw->text(), "fw");
    QTEST(w.path_fs->text(), "fs");
    QCOMPARE(w.status->text(), QStringLiteral("就绪"));
    QCOMPARE(w.status->styleSheet(), green_style());
}

// Paths are stored as typed: backslashes, inner and outer blanks, a comma.
void DialogConfigTest::typed_paths_survive_a_new_start()
{
    const QString fw = QStringLiteral("C:\\T7T9 images\\fw v2.img");
    const QString fs = QStringLiteral("  D:\\fs image, old .img  ");
    {
        TestDialog dialog;
        DialogWidgets w(&dialog);
        w.path_fw->setText(fw);
        w.path_fs->setText(fs);
        QTest::mouseClick(w.burn, Qt::LeftButton);
    }

    QFile file(place->file(QStringLiteral("config.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("[General]"));

    TestDialog dialog;
    DialogWidgets w(&dialog);
    QCOMPARE(w.path_fw->text(), fw);
    QCOMPARE(w.path_fs->text(), fs);
}

// A download press with both fields empty is refused, and yet it writes
// both keys empty: the paths remembered before are gone.
void DialogConfigTest::refused_press_still_writes_both_keys()
{
    write_config("[General]\nfw.img_path=/images/fw.img\nfs.img_path=/images/fs.img\n");
    {
        TestDialog dialog;
        DialogWidgets w(&dialog);
        QCOMPARE(w.path_fw->text(), QStringLiteral("/images/fw.img"));
        w.path_fw->clear();
        w.path_fs->clear();
        QCOMPARE(w.speed->currentText(), QStringLiteral("IMG烧写"));
        QTest::mouseClick(w.burn, Qt::LeftButton);

        QCOMPARE(w.status->text(), QStringLiteral("文件未加载"));
        QCOMPARE(w.status->styleSheet(), red_style());
        QVERIFY(w.burn->isEnabled());
        QVERIFY(!dialog.engine()->port()); // no open request reached the engine
    }

    QSettings file(place->file(QStringLiteral("config.ini")), QSettings::IniFormat);
    QVERIFY(file.contains(QStringLiteral("fw.img_path")));
    QVERIFY(file.contains(QStringLiteral("fs.img_path")));
    QCOMPARE(file.value(QStringLiteral("fw.img_path")).toString(), QString());
    QCOMPARE(file.value(QStringLiteral("fs.img_path")).toString(), QString());

    DebugCapture debug;
    TestDialog dialog;
    DialogWidgets w(&dialog);
    QVERIFY(debug.lines().contains(QStringLiteral("load old configs")));
    QCOMPARE(w.path_fw->text(), QString());
    QCOMPARE(w.path_fs->text(), QString());
}

void DialogConfigTest::unreadable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("after_start"); // written after a start with readable paths
    QTest::addColumn<bool>("decodes"); // every value decodes, so a press may write the file

    // A count of 0x10000000 entries: the settings class gives up decoding
    // with an exception.
    const QByteArray string_list("[General]\nfw.img_path=@Variant(\\0\\0\\0\\x0b\\x10\\0\\0\\0)\n");
    const QByteArray variant_list("[General]\nfw.img_path=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n");

    QTest::newRow("string list that does not decode") << string_list << false << false;
    QTest::newRow("variant list that does not decode") << variant_list << false << false;
    QTest::newRow("file-system path does not decode")
            << QByteArray("[General]\nfw.img_path=/images/fw.img\nfs.img_path=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n")
            << false << false;
    QTest::newRow("another key does not decode")
            << QByteArray("[General]\nfw.img_path=/images/fw.img\nfs.img_path=/images/fs.img\n"
                          "[other]\nsize=@Variant(\\0\\0\\0\\x0b\\x10\\0\\0\\0)\n")
            << false << false;
    QTest::newRow("unterminated section header")
            << QByteArray("[General\nfw.img_path=/images/fw.img\n") << false << false;
    QTest::newRow("broken after the start") << string_list << true << false;
    QTest::newRow("two strings") << QByteArray("[General]\nfw.img_path=/images/a.img, /images/b.img\n") << false << true;
    QTest::newRow("one string in a list")
            << QByteArray("[General]\nfw.img_path=@Variant(\\0\\0\\0\\v\\0\\0\\0\\x1\\0\\0\\0\\f\\0/\\0\\x61\\0.\\0i\\0m\\0g)\n")
            << false << true;
    QTest::newRow("rectangle") << QByteArray("[General]\nfw.img_path=@Rect(1 2 3 4)\n") << false << true;
    QTest::newRow("values of unknown types")
            << QByteArray("[General]\nfw.img_path=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5nonsense)\n"
                          "fs.img_path=@Variant(\\xff\\xff)\n")
            << false << true;
}

// A file that the settings class cannot read, or whose paths are no texts:
// the tool starts as usual with empty paths and says so. A press writes the
// paths only when every value of the file decodes; otherwise the file stays
// as it is, and the settings' write-back from the event loop has nothing to
// do.
void DialogConfigTest::unreadable()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, after_start);
    QFETCH(bool, decodes);

    const QString not_loaded = QStringLiteral("config.ini could not be read: image paths are not loaded");
    const QString not_saved = QStringLiteral("config.ini could not be read: image paths are not remembered");
    write_config(after_start ? QByteArray("[General]\nfw.img_path=/images/fw.img\n") : content);
    {
        DebugCapture debug;
        TestDialog dialog;
        DialogWidgets w(&dialog);
        QCOMPARE(debug.lines().contains(QStringLiteral("load old configs")), after_start);
        QCOMPARE(w.path_fw->text(), after_start ? QStringLiteral("/images/fw.img") : QString());
        QCOMPARE(w.path_fs->text(), QString());
        QCOMPARE(w.log_lines().count(not_loaded), after_start ? 0 : 1);
        QCOMPARE(w.status->text(), QStringLiteral("就绪"));
        QCOMPARE(w.status->styleSheet(), green_style());

        if (after_start)
            write_config(content);
        // A press saves the paths first; with no port listed the run is
        // then refused.
        w.setting_port->clear();
        w.path_fw->setText(QStringLiteral("/images/new fw.img"));
        w.path_fs->setText(QStringLiteral("/images/new fs.img"));
        QTest::mouseClick(w.burn, Qt::LeftButton);
        QCOMPARE(w.status->text(), QStringLiteral("串口打开失败"));
        QCOMPARE(w.log_lines().count(not_saved), decodes ? 0 : 1);

        // Whatever the settings object would still write back later.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    QFile file(place->file(QStringLiteral("config.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (decodes) {
        QSettings saved(file.fileName(), QSettings::IniFormat);
        QCOMPARE(saved.value(QStringLiteral("fw.img_path")).toString(), QStringLiteral("/images/new fw.img"));
        QCOMPARE(saved.value(QStringLiteral("fs.img_path")).toString(), QStringLiteral("/images/new fs.img"));
    } else {
        QCOMPARE(file.readAll(), content);
    }
}

void DialogConfigTest::unwritable_data()
{
    // "replaced": a file takes the working folder's place, then a folder again
    QTest::addColumn<QString>("folder");

    // Nobody may make a file in /proc, root included.
    QTest::newRow("a folder that nobody may write") << "/proc";
    // The settings class would make a missing folder again by itself.
    QTest::newRow("the working folder replaced by a file, then a folder again") << "replaced";
}

// A press whose paths cannot be written says so, once for that press; the
// run goes on as usual. A press whose write succeeds again says nothing.
void DialogConfigTest::unwritable()
{
    QFETCH(QString, folder);

    const QString not_written = QStringLiteral("config.ini could not be written: image paths are not remembered");
    const bool replaced = folder == QLatin1String("replaced");
    if (!replaced)
        QVERIFY(QDir::setCurrent(folder));
    TestDialog dialog;
    DialogWidgets w(&dialog);
    QCOMPARE(w.log_lines().count(not_written), 0);
    if (replaced) {
        QVERIFY(QDir(place->path()).removeRecursively());
        QFile file(place->path());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    w.setting_port->clear(); // no port: the run is refused after the save
    w.path_fw->setText(QStringLiteral("/images/fw.img"));
    w.path_fs->setText(QStringLiteral("/images/fs.img"));
    QTest::mouseClick(w.burn, Qt::LeftButton);
    QCOMPARE(w.log_lines().count(not_written), 1);
    QCOMPARE(w.status->text(), QStringLiteral("串口打开失败"));

    if (replaced) {
        QVERIFY(QFile::remove(place->path()));
        QVERIFY(QDir().mkpath(place->path()));
    }
    w.path_fw->setText(QStringLiteral("/images/fw2.img"));
    QTest::mouseClick(w.burn, Qt::LeftButton);
    QCOMPARE(w.log_lines().count(not_written), replaced ? 1 : 2);
    QCOMPARE(w.status->text(), QStringLiteral("串口打开失败"));

    if (replaced) {
        QSettings saved(place->file(QStringLiteral("config.ini")), QSettings::IniFormat);
        QCOMPARE(saved.value(QStringLiteral("fw.img_path")).toString(), QStringLiteral("/images/fw2.img"));
        QCOMPARE(saved.value(QStringLiteral("fs.img_path")).toString(), QStringLiteral("/images/fs.img"));
    } else {
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/config.ini")));
    }
}

void DialogConfigTest::choose_image_data()
{
    QTest::addColumn<bool>("firmware");
    QTest::addColumn<bool>("accept");

    QTest::newRow("firmware chosen") << true << true;
    QTest::newRow("firmware cancelled") << true << false;
    QTest::newRow("file system chosen") << false << true;
    QTest::newRow("file system cancelled") << false << false;
}

// The file dialog opens in the working folder, whatever the field holds; a
// choice replaces the field's text, a cancel leaves it; nothing is stored.
void DialogConfigTest::choose_image()
{
    QFETCH(bool, firmware);
    QFETCH(bool, accept);

    const QString image = place->file(QStringLiteral("module.img"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    TestDialog dialog;
    DialogWidgets w(&dialog);
    dialog.show();
    QLineEdit *field = firmware ? w.path_fw : w.path_fs;
    QLineEdit *other = firmware ? w.path_fs : w.path_fw;
    field->setText(QStringLiteral("/elsewhere/old.img"));
    other->setText(QStringLiteral("/elsewhere/other.img"));

    QString title;
    QStringList filters;
    QString folder;
    // Answers the file dialog once it is up, as an operator would: types the
    // file's name and presses Open, or cancels.
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!chooser)
            return;
        answer.stop();
        title = chooser->windowTitle();
        filters = chooser->nameFilters();
        folder = chooser->directory().absolutePath();
        auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (accept && name) {
            name->setText(QStringLiteral("module.img"));
            static_cast<QDialog *>(chooser)->accept(); // public in QDialog
        }
        if (chooser->isVisible())
            chooser->reject();
    });
    answer.start();
    QTest::mouseClick(firmware ? w.choose_fw : w.choose_fs, Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Open Image"));
    QCOMPARE(filters, QStringList({ "Image Files(*.img)" }));
    QCOMPARE(QFileInfo(folder).canonicalFilePath(), QFileInfo(place->path()).canonicalFilePath());
    if (accept)
        QCOMPARE(QFileInfo(field->text()).canonicalFilePath(), QFileInfo(image).canonicalFilePath());
    else
        QCOMPARE(field->text(), QStringLiteral("/elsewhere/old.img"));
    QCOMPARE(other->text(), QStringLiteral("/elsewhere/other.img"));
    QVERIFY(!QFile::exists(place->file(QStringLiteral("config.ini"))));
}

QTEST_MAIN(DialogConfigTest)
#include "tst_dialog_config.moc"
