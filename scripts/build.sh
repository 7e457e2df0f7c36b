#!/usr/bin/env bash
# build.sh <build-dir> [--target <name>]... [cmake options...]: configures one
# tree and builds it whole, or only the targets named.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
targets=()
while [ $# -gt 0 ] && [ "$1" = --target ]; do
    targets+=(--target "$2")
    shift 2
done
cmake -S "$top" -B "$dir" "$@" >/dev/null
cmake --build "$dir" "${targets[@]}" --parallel "$(nproc)"
