#!/usr/bin/env bash
# Installs the Debian packages that building, testing and starting the tool
# need. Only what is missing is installed. (ui/image/make-pictures.sh says
# itself what it needs.)
set -euo pipefail

packages=(
    build-essential cmake
    qtbase5-dev qtbase5-dev-tools
    # The form's Chinese texts, in a stand-in for 黑体 and 宋体 with the
    # same half-width Latin letters, and Carlito in place of Calibri
    # (fontconfig's metric aliases map Calibri to it).
    fonts-wqy-zenhei fonts-crosextra-carlito fontconfig
    # Tests: the QR code is read back, and the Windows resource script is
    # compiled.
    zbar-tools binutils-mingw-w64-x86-64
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
# installed stand-in. (cmake --install puts it in place for an installed
# tool; this is for the tool as built here.)
top=$(cd "$(dirname "$0")/.." && pwd)
font_conf="$top/ui/fonts/65-t7t9-chinese-aliases.conf"
installed_conf=/etc/fonts/conf.d/$(basename "$font_conf")
if ! cmp -s "$font_conf" "$installed_conf"; then
    echo "Installing $installed_conf"
    "${sudo[@]}" install -m 644 "$font_conf" "$installed_conf"
fi
