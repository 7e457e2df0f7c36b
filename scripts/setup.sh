#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Only what is missing is installed.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev
    xvfb xauth
    # Chinese texts, the pictures' font, and Carlito in place of Calibri
    # (fontconfig's metric aliases map Calibri to it).
    fonts-wqy-microhei fonts-dejavu-core fonts-crosextra-carlito fontconfig
    imagemagick qrencode zbar-tools
    binutils-mingw-w64-x86-64
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The dialog asks for the fonts 黑体 and 宋体; this alias shows them with the
# installed Chinese font.
top=$(cd "$(dirname "$0")/.." && pwd)
font_conf="$top/ui/fonts/65-t7t9-chinese-aliases.conf"
installed_conf=/etc/fonts/conf.d/$(basename "$font_conf")
if ! cmp -s "$font_conf" "$installed_conf"; then
    echo "Installing $installed_conf"
    "${sudo[@]}" install -m 644 "$font_conf" "$installed_conf"
fi
