// Sends images with the engine's XMODEM sender, through the real serial code
// and a pseudo-terminal, to the module imitation paced at the tool's line
// rate, and prints the payload rate reached against the most that
// stop-and-wait XMODEM with 128-byte blocks can carry at that rate.

#include "modulesim.h"
#include "mpthread.h"
#include "qextserialenumerator.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

// The engine's developer messages would only get in the way of the figures.
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

QByteArray makeImage(int size)
{
    QByteArray image(size, '\0');
    quint32 state = 0x2545F491u;
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        image[i] = char(state >> 24);
    }
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);

    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));

    ModuleConfig config;
    config.baudRate = ModuleConfig::LineBaud;
    ModuleSim sim(config);
    if (!sim.start() || !sim.linkAs(QStringLiteral("COM7"))) {
        std::fprintf(stderr, "module imitation: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    QextSerialEnumerator::getPorts();

    // 10 bits a byte on the line; a CRC packet is 133 bytes, and its ACK one more.
    const double lineBytes = ModuleConfig::LineBaud / 10.0;
    const double limit = lineBytes * 128.0 / 134.0;
    const double blockLineUs = 134.0 / lineBytes * 1e6;
    std::printf("line %d baud: stop-and-wait XMODEM-128 (CRC) carries at most %.0f bytes/s,"
                " %.0f us a block\n", ModuleConfig::LineBaud, limit, blockLineUs);

    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    if (runs < 1) {
        std::fprintf(stderr, "usage: t7t9-xmodem-bench [runs]\n");
        return 2;
    }

    for (const int size : { 64 * 1024, 1024 * 1024 }) {
        QVector<double> times;
        int blocks = 0;
        for (int run = 1; run <= runs; ++run) {
            // The module is told to receive ("xr") once the sender has
            // cleared its input and begins to listen: its start character
            // then comes at once, and the time measured is the transfer's
            // alone. The engine's waits are its own, real ones.
            MPThread engine(nullptr);
            QObject::connect(&engine, &MPThread::ui_debug, [&engine](const QString &line) {
                if (line == QLatin1String("wait for sync signal..."))
                    engine.serial_write(QByteArrayLiteral("xr\r"));
            });
            if (!engine.open_serial_port(QStringLiteral("COM7"), QString())) {
                std::fprintf(stderr, "cannot open COM7\n");
                return 1;
            }
            const QByteArray image = makeImage(size);
            QElapsedTimer timer;
            timer.start();
            const int result = engine.xmodem_transmit(image.constData(), image.size());
            const double seconds = timer.nsecsElapsed() / 1e9;
            engine.close_serial_port();
            if (result < 0 || !sim.image().startsWith(image)) {
                std::fprintf(stderr, "transfer of %d bytes failed: %d\n", size, result);
                return 1;
            }
            blocks = result / 128;
            times.append(seconds);
            std::printf("%8d bytes, run %d: %5d blocks in %7.3f s, %6.0f bytes/s, ratio %.3f,"
                        " %.0f us a block\n",
                        size, run, blocks, seconds, size / seconds, size / seconds / limit,
                        seconds * 1e6 / blocks);
        }

        // Median and range: the rate of the median time, and of the slowest
        // and the fastest run.
        std::sort(times.begin(), times.end());
        const double median = times.size() % 2 ? times.at(times.size() / 2)
                                                : (times.at(times.size() / 2 - 1) + times.at(times.size() / 2)) / 2;
        const auto ratio = [&](double seconds) { return size / seconds / limit; };
        std::printf("%8d bytes, %d runs: time median %.3f s (%.3f to %.3f), ratio median %.3f"
                    " (%.3f to %.3f), %.0f us a block\n",
                    size, runs, median, times.first(), times.last(), ratio(median),
                    ratio(times.last()), ratio(times.first()), median * 1e6 / blocks);
    }
    return 0;
}
