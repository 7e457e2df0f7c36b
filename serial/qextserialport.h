#ifndef QEXTSERIALPORT_H
#define QEXTSERIALPORT_H

#include <QIODevice>
#include <QMutex>
#include <QString>

struct pollfd;

// A serial port on the platform's termios interface, with the interface that
// the engine expects of a serial port object.
//
// A port is one user's alone: open() takes the device exclusively (a lock
// on the descriptor and the terminal's exclusive mode) before it touches
// anything, so a second opener, in this program or another, fails without
// disturbing the line; a terminal that another program already holds in
// exclusive mode is left alone too. The settings are read back after they
// are made.
//
// A device that goes away (an unplugged adapter) closes the port: once a
// read, a write or a poll reports a hang-up or an I/O error, the descriptor
// is closed and never used again, and isOpen() is false from then on. The
// open mode reads NotOpen with it, except when QIODevice's own read() or
// write() found the device gone: there it follows at close().
//
// Every operation holds the port's lock, so one thread may close the port
// while another uses it.

// Named standard rates; any other rate is given as its number, which the
// fixed underlying type allows.
enum BaudRateType : int {
    BAUD9600 = 9600,
    BAUD19200 = 19200,
    BAUD38400 = 38400,
    BAUD57600 = 57600,
    BAUD115200 = 115200
};

enum DataBitsType { DATA_5 = 5, DATA_6 = 6, DATA_7 = 7, DATA_8 = 8 };
enum ParityType { PAR_NONE, PAR_ODD, PAR_EVEN };
enum StopBitsType { STOP_1, STOP_2 };
enum FlowType { FLOW_OFF, FLOW_HARDWARE, FLOW_XONXOFF };

struct PortSettings
{
    BaudRateType BaudRate;
    DataBitsType DataBits;
    ParityType Parity;
    StopBitsType StopBits;
    FlowType FlowControl;
    long Timeout_Millisec;
};

class QextSerialPort : public QIODevice
{
    Q_OBJECT

public:
    enum QueryMode { Polling, EventDriven };

    QextSerialPort(const QString &name, const PortSettings &settings,
                   QueryMode mode = EventDriven, QObject *parent = nullptr);
    ~QextSerialPort() override;

    QString portName() const;
    PortSettings settings() const;
    QueryMode queryMode() const;

    bool open(OpenMode mode) override;
    void close() override;
    bool flush();

    // These stand in for QIODevice's own, which are not virtual: they take
    // the port's lock, and on a closed port give false, nothing and -1
    // without a warning.
    bool isOpen() const;
    QByteArray readAll();
    using QIODevice::write;
    qint64 write(const char *data, qint64 maxSize);

    bool isSequential() const override;
    qint64 bytesAvailable() const override;
    bool waitForReadyRead(int msecs) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

    // Waits for the events of `entry` on the port's descriptor, as poll()
    // does. A test may stand in for the device here.
    virtual int pollDevice(pollfd *entry, int msecs);

private:
    enum Terminal { TerminalPresent, TerminalGone };

    // All of these expect the lock to be held.
    bool takeDevice(const QString &path, OpenMode mode);
    bool configure();
    qint64 available();
    qint64 readSome(char *data, qint64 maxSize);
    qint64 writeAll(const char *data, qint64 maxSize);
    bool waitForRoom(int msecs);
    bool hungUp();
    void dropLineIfGone(int error);
    void dropLine(const QString &why);
    void releaseDevice(Terminal terminal);

    mutable QMutex lock; // guards everything below, and the open mode
    QString name;
    PortSettings portSettings;
    QueryMode portQueryMode;
    int fd = -1; // the device, while the port has it open
    // Set while QIODevice's own read or write runs readData() or
    // writeData(): it goes on using its buffers after they return, so the
    // open mode cannot be closed under it.
    bool insideQIODevice = false;
};

#endif
