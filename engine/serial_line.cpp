#include "mpthread.h"

#include "engine_wait.h"
#include "port_name.h"
#include "qextserialport.h"
#include "timing.h"

#include <QDebug>

namespace {

PortSettings line_settings()
{
    PortSettings settings;
    settings.BaudRate = static_cast<BaudRateType>(576000);
    settings.DataBits = DATA_8;
    settings.Parity = PAR_NONE;
    settings.StopBits = STOP_1;
    settings.FlowControl = FLOW_OFF;
    settings.Timeout_Millisec = 2;
    return settings;
}

} // namespace

bool MPThread::open_serial_port(QString listed, QString)
{
    const QString name = port_name_from_listing(listed);

    if (serial_open()) {
        qDebug() << listed << "already opened";
        return false;
    }

    // The name opens the device it was given when the dialog listed the
    // ports (QextSerialEnumerator::getPorts()); a name that was never listed
    // opens nothing.
    delete serial_port;
    serial_port = new QextSerialPort(name, line_settings(), QextSerialPort::Polling);
    serial_port->open(QIODevice::ReadWrite);

    if (serial_port->isOpen()) {
        qDebug() << listed << " open ok";
        return true;
    }
    qDebug() << listed << " open fail";
    return false;
}

void MPThread::close_serial_port()
{
    emit ui_debug(QStringLiteral("close serial port"));
    if (serial_open())
        serial_port->close();
}

// False also once the port has closed itself because its device went away.
bool MPThread::serial_open() const
{
    return serial_port && serial_port->isOpen();
}

void MPThread::serial_clear()
{
    serial_read_all();
}

QByteArray MPThread::serial_read_all()
{
    if (!serial_port)
        return QByteArray();
    return serial_port->readAll();
}

void MPThread::serial_write(const QByteArray &data)
{
    if (!serial_open()) {
        qDebug() << "serial not opened";
        return;
    }
    serial_port->write(data.constData(), data.size());
    serial_port->flush();
}

void MPThread::serial_write_byte(char byte)
{
    serial_write(QByteArray(1, byte));
}

// Polls at most `polls` times, each poll lasting at most the named wait's
// time (1 ms for the byte poll), and no longer than the polls' time in all;
// a poll ends early when input arrives. Returns the first byte that has
// arrived; the rest of it is dropped. A port that closes meanwhile (its
// device has gone) ends the wait at once, with no byte.
int MPThread::serial_read_byte(int polls, Wait which)
{
    if (!serial_open()) {
        qDebug() << "serial not opened";
        return -1;
    }

    PollLimit limit(wait.get(), which, polls);
    while (serial_port->bytesAvailable() <= 0 && serial_open() && !stop_requested() && limit.next())
        wait->wait_for_input(which, serial_port);

    if (serial_port->bytesAvailable() <= 0)
        return -1;
    const QByteArray input = serial_port->readAll();
    if (input.isEmpty())
        return -1;
    return static_cast<unsigned char>(input.at(0));
}
