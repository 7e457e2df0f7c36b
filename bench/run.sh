#!/usr/bin/env bash
# run.sh [build-dir [runs]]: builds the XMODEM benchmark (in build/ unless
# another folder is given) and runs it, five times per image unless told
# otherwise; it prints every run, then the median and the range. Best on an
# otherwise idle machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
cmake -S "$top" -B "$dir" >/dev/null
cmake --build "$dir" --target t7t9-xmodem-bench --parallel "$(nproc)" >/dev/null
"$dir/bench/t7t9-xmodem-bench" "${2:-5}"
