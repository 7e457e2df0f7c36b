#!/usr/bin/env bash
# Tries a whole run without hardware: builds the tool and the module
# imitation (nothing else), starts the imitation as the port COM1, and starts
# the tool in a scratch working folder whose config.ini already names two
# sample images. Press "开始" in the window. The imitation stops when the tool
# exits. The tool is a window: it needs a graphical display.
#
# Everything happens in a temporary folder: its own COM map (the COM links
# of your account are neither used nor touched) and its own config.ini.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build" --target t7t9-download-tool --target t7t9-module-sim

scratch=$(mktemp -d "${TMPDIR:-/tmp}/t7t9-demo.XXXXXX")
sim_pid=
finish() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap finish EXIT

export XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_CONFIG_HOME"

# Sample images: 64 KiB of firmware and 16 KiB of file system.
head -c 65536 /dev/urandom >"$scratch/firmware.img"
head -c 16384 /dev/urandom >"$scratch/minifs_rom.img"
cat >"$scratch/config.ini" <<INI
[General]
fw.img_path=$scratch/firmware.img
fs.img_path=$scratch/minifs_rom.img
INI

# A module at the tool's line rate, so that the progress bar can be watched.
"$top/build/sim/t7t9-module-sim" --com COM1 --baud 576000 --interval 200 >"$scratch/sim.out" &
sim_pid=$!
for _ in $(seq 50); do
    [ -s "$scratch/sim.out" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "The module imitation did not start." >&2; exit 1; }
    sleep 0.1
done
echo "Module imitation on $(head -n 1 "$scratch/sim.out"), listed as COM1."

cd "$scratch"
"$top/build/ui/t7t9-download-tool" "$@"
