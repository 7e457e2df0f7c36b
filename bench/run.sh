#!/usr/bin/env bash
# run.sh [build-dir]: builds the XMODEM benchmark (in build/ unless another
# folder is given) and runs it. Best on an otherwise idle machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
cmake -S "$top" -B "$dir" >/dev/null
cmake --build "$dir" --target t7t9-xmodem-bench --parallel "$(nproc)" >/dev/null
"$dir/bench/t7t9-xmodem-bench"
