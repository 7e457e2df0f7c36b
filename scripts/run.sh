#!/usr/bin/env bash
# Sets up, builds the tool (and nothing else) and starts it. The tool is a
# window: it needs a graphical display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build" --target t7t9-download-tool
exec "$top/build/ui/t7t9-download-tool" "$@"
