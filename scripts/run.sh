#!/usr/bin/env bash
# Sets up, builds and starts the tool.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"
exec "$top/build/ui/t7t9-download-tool" "$@"
