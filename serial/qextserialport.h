#ifndef QEXTSERIALPORT_H
#define QEXTSERIALPORT_H

#include <QIODevice>
#include <QMutex>
#include <QString>

// A serial port on the platform's termios interface, with the interface that
// the engine expects of a serial port object.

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

    bool isSequential() const override;
    qint64 bytesAvailable() const override;
    bool waitForReadyRead(int msecs) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    bool configure();

    mutable QMutex lock;
    QString name;
    PortSettings port_settings;
    QueryMode query_mode;
    int fd = -1;
};

#endif
