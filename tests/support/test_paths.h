#ifndef TEST_PATHS_H
#define TEST_PATHS_H

#include <QString>
#include <QTemporaryDir>

// Points the user's configuration location (and with it the COM map folder)
// at a fresh temporary folder for as long as the object lives.
class TemporaryConfigHome
{
public:
    TemporaryConfigHome();
    ~TemporaryConfigHome();

    QString path() const;

private:
    QTemporaryDir dir;
    QByteArray previous;
    bool had_previous;
};

// A pseudo-terminal pair in raw mode. The test keeps the master side; the
// slave side can be listed in the COM map under a COM name.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();

    bool isValid() const;
    int master() const;
    // The pair's own descriptor of the slave side: shows the line's settings
    // and mode whoever else has it open.
    int slave() const;
    QString slave_path() const;

    // Closes the master side, as an unplugged adapter goes: every other
    // opener of the slave side is hung up.
    void hang_up();

    // Links the slave into the COM map folder as COMn.
    bool link_as(const QString &com_name) const;

    // Reads what has arrived at the master within ms milliseconds.
    QByteArray read_master(int ms = 50) const;
    bool write_master(const QByteArray &data) const;

private:
    int master_fd = -1;
    int slave_fd = -1;
    QString path;
};

#endif
