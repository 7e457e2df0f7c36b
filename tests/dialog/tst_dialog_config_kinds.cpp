#include "dialog_harness.h"

#include <QSettings>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// "config.ini" as something other than a regular file: the tool starts at
// once with empty paths, says why in its log, and writes nothing there. A
// link to a regular file is used like the file itself.
class DialogConfigKindsTest : public QObject
{
    Q_OBJECT

private slots:
    void kind_data();
    void kind();
};

namespace {

// Watches a named pipe: whoever opens it for reading blocks until a writer
// comes, so the watcher opens it for writing now and then. Succeeding means
// that a reader was waiting; closing again lets that reader go on.
class PipeWatch
{
public:
    explicit PipeWatch(const QString &path)
        : path(QFile::encodeName(path))
    {
        thread = std::thread([this] {
            while (!done) {
                const int fd = ::open(this->path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    reader_seen = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    ~PipeWatch()
    {
        done = true;
        thread.join();
    }

    bool reader_was_waiting() const { return reader_seen; }

private:
    QByteArray path;
    std::thread thread;
    std::atomic<bool> done { false };
    std::atomic<bool> reader_seen { false };
};

bool is_fifo(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool is_char_device(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

const char config_text[] = "[General]\nfw.img_path=/images/fw.img\nfs.img_path=/images/fs.img\n";

} // namespace

void DialogConfigKindsTest::kind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("ignored"); // the log line's reason; empty when the file is used

    QTest::newRow("named pipe") << "pipe" << "a device, pipe or socket";
    QTest::newRow("link to a device") << "device link" << "a device, pipe or socket";
    QTest::newRow("link to nothing") << "dangling link" << "a link to nothing";
    QTest::newRow("link to a regular file") << "file link" << "";
    QTest::newRow("replaced by a named pipe after the start") << "pipe later" << "a device, pipe or socket";
}

void DialogConfigKindsTest::kind()
{
    QFETCH(QString, kind);
    QFETCH(QString, ignored);

    Workplace place;
    const QString config = place.file(QStringLiteral("config.ini"));
    const QString real = place.file(QStringLiteral("real.ini"));
    PtyPair pty;
    QVERIFY(pty.isValid());
    QString device;
    if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
    } else if (kind == "device link") {
        // A node like /dev/null beside the file, where a save could put a
        // file in its place; without the right to make one, a terminal.
        device = place.file(QStringLiteral("device"));
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            device = pty.slave_path();
        QVERIFY(QFile::link(device, config));
    } else if (kind == "dangling link") {
        QVERIFY(QFile::link(place.file(QStringLiteral("absent.ini")), config));
    } else {
        QFile file(kind == "file link" ? real : config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config_text);
        file.close();
        if (kind == "file link")
            QVERIFY(QFile::link(real, config));
    }

    const bool pipe_at_start = kind == "pipe";
    std::unique_ptr<PipeWatch> watch(pipe_at_start ? new PipeWatch(config) : nullptr);
    const QString line = QStringLiteral("config.ini is %1, not a regular file: image paths are not remembered")
                                 .arg(ignored);
    {
        TestDialog dialog;
        DialogWidgets w(&dialog);
        const bool used_at_start = kind == "file link" || kind == "pipe later";
        QCOMPARE(w.path_fw->text(), used_at_start ? QStringLiteral("/images/fw.img") : QString());
        QCOMPARE(w.path_fs->text(), used_at_start ? QStringLiteral("/images/fs.img") : QString());
        QCOMPARE(w.log_lines().contains(line), !used_at_start);

        if (kind == "pipe later") {
            QVERIFY(QFile::remove(config));
            QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
            watch.reset(new PipeWatch(config));
        }
        // A press saves the paths first; with no port listed the run is
        // then refused.
        w.setting_port->clear();
        w.path_fw->setText(QStringLiteral("/images/new.img"));
        QTest::mouseClick(w.burn, Qt::LeftButton);
        QCOMPARE(w.status->text(), QStringLiteral("串口打开失败"));
        QCOMPARE(w.log_lines().count(line), ignored.isEmpty() ? 0 : 1);
    } // the settings are written back at the latest here

    if (watch)
        QVERIFY2(!watch->reader_was_waiting(), "config.ini was opened for reading");
    if (kind == "pipe" || kind == "pipe later") {
        QVERIFY(is_fifo(config));
        QCOMPARE(QDir(place.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList { "config.ini" });
    } else if (kind == "device link") {
        QCOMPARE(QFileInfo(config).symLinkTarget(), device);
        QVERIFY(is_char_device(device));
        QCOMPARE(pty.read_master(100), QByteArray());
    } else if (kind == "dangling link") {
        QVERIFY(QFileInfo(config).isSymLink());
        QVERIFY(!QFileInfo::exists(place.file(QStringLiteral("absent.ini"))));
    } else {
        QCOMPARE(QFileInfo(config).symLinkTarget(), real);
        QSettings saved(real, QSettings::IniFormat);
        QCOMPARE(saved.value(QStringLiteral("fw.img_path")).toString(), QStringLiteral("/images/new.img"));
        QCOMPARE(saved.value(QStringLiteral("fs.img_path")).toString(), QStringLiteral("/images/fs.img"));
    }
}

QTEST_MAIN(DialogConfigKindsTest)
#include "tst_dialog_config_kinds.moc"
