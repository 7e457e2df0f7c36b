/*
 * Builds a test bench around one engine. The module imitation starts with a short start interval,
 * and a test clock goes into the engine before anything runs. A ModuleAnswer hook on that clock
 * makes reply reads wait for the imitation. start() must come before any request, because the
 * worker loses requests made before its first idle look. go_quiet() waits for a chosen point and
 * then switches the clock to virtual time.
 */
#include "engine_bench.h"

#include "debug_capture.h"
#include "qextserialenumerator.h"
#include "test_image.h"

#include <chrono>
#include <thread>

namespace {

ModuleConfig with_fast_start(ModuleConfig config)
{
    config.startIntervalMs = 20;
    return config;
}

// Polls the captured lines about once a millisecond, so limit_ms counts loop turns rather than
// exact real time. With a null capture it returns false at once.
bool wait_debug(const DebugCapture *debug, const QString &line, int limit_ms)
{
    for (int waited = 0; debug && waited < limit_ms; ++waited) {
        if (debug->lines().contains(line))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

Bench::Bench(const ModuleConfig &config, bool start_virtual)
    : sim(with_fast_start(config)), engine(nullptr), clock(TestClock::put_in(&engine, start_virtual)),
      log(&engine, clock)
{
    answer.serve(clock, &engine);
    // ready() is true only if the imitation started, it linked as COM5, and the image folder was
    // created.
    ok = sim.start() && sim.linkAs(QStringLiteral("COM5")) && images.isValid();
    QextSerialEnumerator::getPorts();
}

Bench::~Bench()
{
    engine.stop();
}

bool Bench::start()
{
    engine.start();
    return clock->wait_first_look(10000);
}

bool Bench::open()
{
    return engine.open_serial_port(QStringLiteral("USB Serial Port (COM5)"), QString());
}

QString Bench::image_path(const QString &name, int size, int seed)
{
    if (size == no_path)
        return QString();
    const QString path = images.filePath(name);
    if (size == missing)
        return path + QStringLiteral(".missing");
    return write_file(path, test_image(size, seed)) ? path : QString();
}

bool Bench::go_quiet(const Quiet &quiet, const DebugCapture *debug)
{
    const int limit_ms = 10000;
    bool reached = true;
    switch (quiet.kind) {
    case Quiet::Never:
        return true;
    case Quiet::AtOnce:
        break;
    case Quiet::AfterCommand:
        reached = sim.waitForCommand(quiet.command, limit_ms);
        break;
    case Quiet::AfterEvent:
        reached = sim.waitForEvent(quiet.event, limit_ms);
        break;
    case Quiet::AfterDebug:
        // With hurry_after set, the imitation sends what it holds back only after that debug line
        // appears. If that line never comes, it gives up without waiting for the final line.
        if (!quiet.hurry_after.isEmpty()) {
            if (!wait_debug(debug, quiet.hurry_after, limit_ms)) {
                reached = false;
                break;
            }
            sim.hurry();
        }
        reached = wait_debug(debug, quiet.debug, limit_ms);
        break;
    }
    clock->set_virtual(true);
    return reached;
}
