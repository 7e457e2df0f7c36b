#!/usr/bin/env bash
# stress.sh [rounds]: the whole suite under load, as a busy CI machine would
# run it. Builds both trees as scripts/test.sh does, then runs every test of
# each `rounds` times (30 unless told otherwise, stopping at the first
# failure) with eight tests at a time, while a third tree (build-load/) is
# built over and over beside them. Not part of CI: it takes a while.
#   LOAD_JOBS   parallel jobs of the load build (default: all cores)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-30}

"$top/scripts/build.sh" "$top/build"
"$top/scripts/build.sh" "$top/build-asan" -DT7T9_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

load_dir=$top/build-load
cmake -S "$top" -B "$load_dir" >/dev/null
# The load in a session of its own, so that it can be ended with all its
# compilers.
setsid bash -c '
    while true; do
        cmake --build "$1" --target clean >/dev/null
        cmake --build "$1" --parallel "$2" >/dev/null 2>&1 || true
    done' load "$load_dir" "${LOAD_JOBS:-$(nproc)}" &
load_pid=$!
stop_load() {
    kill -- "-$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
}
trap stop_load EXIT

sleep 5 # let the load build get going
for dir in build build-asan; do
    echo "== $dir: every test $rounds times, with a build beside it"
    (cd "$top/$dir" && ctest -j8 --repeat "until-fail:$rounds" --output-on-failure)
done
echo "== $rounds rounds passed on both builds"
