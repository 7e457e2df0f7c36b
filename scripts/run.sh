#!/usr/bin/env bash
# Sets up, builds and starts the tool.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"
exe="$top/build/ui/t7t9-download-tool"
if [ ! -x "$exe" ]; then
    echo "The tool is built; there is no window to start yet."
    exit 0
fi
exec "$exe" "$@"
