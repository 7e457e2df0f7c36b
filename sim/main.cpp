// t7t9-module-sim: serves the module's boot monitor on a pseudo-terminal
// until SIGINT or SIGTERM. Prints the terminal's path as its first line.

#include "modulesim.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

// Parses the options into a ModuleConfig, starts a ModuleSim, optionally links its terminal under
// a COM name, then blocks until a stop signal arrives and stops the simulator. The signal mask is
// set before QCoreApplication and sim.start(), so the serving thread inherits it. The exit status
// is 2 for a bad --baud or --interval, 1 when starting, linking or making the signal descriptor
// fails, and 0 after a stop signal.
int main(int argc, char *argv[])
{
    // Block the stop signals before any thread starts, so that they are
    // only ever taken through the signal descriptor below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Imitates a T7T9 module's boot monitor on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption comOption(QStringLiteral("com"),
            QStringLiteral("Make the port known to the tool as <name>, e.g. COM7."),
            QStringLiteral("name"));
    const QCommandLineOption fwOnlyOption(QStringLiteral("fw-only"),
            QStringLiteral("Be the variant that takes the firmware image only."));
    const QCommandLineOption nakOption(QStringLiteral("nak"),
            QStringLiteral("Start XMODEM with NAK (checksum) instead of \"C\" (CRC-16)."));
    const QCommandLineOption baudOption(QStringLiteral("baud"),
            QStringLiteral("Pace the line at <rate> baud, e.g. 576000 (default 0: no pacing)."),
            QStringLiteral("rate"), QStringLiteral("0"));
    const QCommandLineOption intervalOption(QStringLiteral("interval"),
            QStringLiteral("Repeat the XMODEM start character every <ms> (default 1000)."),
            QStringLiteral("ms"), QStringLiteral("1000"));
    parser.addOptions({comOption, fwOnlyOption, nakOption, baudOption, intervalOption});
    parser.process(app);

    bool baudOk = false;
    bool intervalOk = false;
    ModuleConfig config;
    config.variant = parser.isSet(fwOnlyOption) ? ModuleConfig::FirmwareOnly
                                                : ModuleConfig::FirmwareAndFileSystem;
    config.nakStart = parser.isSet(nakOption);
    config.baudRate = parser.value(baudOption).toInt(&baudOk);
    config.startIntervalMs = parser.value(intervalOption).toInt(&intervalOk);
    // A baud rate of 0 is allowed and means no pacing, but the interval must be positive;
    // "--interval 0" or "--baud abc" exits with 2.
    if (!baudOk || config.baudRate < 0 || !intervalOk || config.startIntervalMs <= 0) {
        std::fprintf(stderr, "t7t9-module-sim: bad --baud or --interval\n");
        return 2;
    }

    ModuleSim sim(config);
    if (!sim.start()) {
        std::fprintf(stderr, "t7t9-module-sim: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    // Linking comes after start(), because linkAs() refuses while the simulator is not running.
    if (parser.isSet(comOption) && !sim.linkAs(parser.value(comOption))) {
        std::fprintf(stderr, "t7t9-module-sim: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(sim.portPath()));
    // Stdout may be a pipe and thus fully buffered; without the flush, a reader waiting for the
    // path line could wait forever.
    std::fflush(stdout);

    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0) {
        std::perror("t7t9-module-sim: signalfd");
        return 1;
    }
    signalfd_siginfo info;
    // Only an interrupted read is retried; a received signal or any other error ends the wait, so
    // the simulator is stopped either way.
    while (read(stopFd, &info, sizeof info) < 0 && errno == EINTR) {
    }
    close(stopFd);
    // stop() joins the serving thread, closes the terminal and removes the COM link if it still
    // points at this terminal.
    sim.stop();
    return 0;
}
