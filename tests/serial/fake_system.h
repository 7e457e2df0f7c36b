#ifndef FAKE_SYSTEM_H
#define FAKE_SYSTEM_H

#include <QString>
#include <QTemporaryDir>

// A kernel device tree and a folder of device files of the test's own, laid
// out as the kernel lays out /sys, in a temporary folder. The COM map reads
// them instead of the machine's while the object lives.
class FakeSystem
{
public:
    // What a USB adapter says of itself.
    struct Adapter
    {
        QString vendor;
        QString product;
        QString serial; // empty: the adapter has none
        QString name = QStringLiteral("USB Serial Adapter");
    };

    FakeSystem();
    ~FakeSystem();

    // Plugs in the serial device `tty` of an adapter: the adapter in the USB
    // port `usbPort` (such as "1-2"), the device on the adapter's interface
    // `interface` with the port number `portNumber` (-1 for none, as
    // ttyACM devices have). Its device file is an empty file, or a link to
    // `deviceTarget` when that is given.
    bool plugUsb(const QString &tty, const Adapter &adapter, const QString &usbPort,
                 const QString &interface = QStringLiteral("1.0"), int portNumber = 0,
                 const QString &deviceTarget = QString());

    // Plugs in a serial port that is not on USB, with the given UART type.
    bool plugBuiltIn(const QString &tty, int type = 4);

    // Unplugs everything.
    bool clear();

    QString sysPath(const QString &relative) const;
    QString devPath(const QString &relative) const;

private:
    bool addTty(const QString &tty, const QString &deviceDir, const QString &deviceTarget);

    QTemporaryDir root;
};

#endif
