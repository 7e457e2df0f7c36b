#!/usr/bin/env bash
# Remakes the pictures that are compiled into the tool:
#   ui/image/logo.jpg    371 x 90 banner: emblem and organisation name
#   ui/image/rivade.jpg  430 x 430 QR code of the organisation domain
#   ui/icon/t7t9.png     128 x 128 application icon with alpha
#   ui/icon/t7t9.ico     the same icon for the Windows resource script
# Needs ImageMagick, qrencode and the DejaVu fonts; on Debian:
#   apt-get install imagemagick qrencode fonts-dejavu-core
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
icon_dir="$here/../icon"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

missing=()
for tool in convert identify qrencode; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -f "$font" ] || missing+=("$font")
if [ ${#missing[@]} -gt 0 ]; then
    echo "make-pictures.sh needs: ${missing[*]}" >&2
    echo "On Debian: apt-get install imagemagick qrencode fonts-dejavu-core" >&2
    exit 1
fi
domain=korvane.com
blue='rgb(53,112,168)'

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The emblem: a blue disc with white radio waves rising from a dot.
# $1: output file, $2: side in pixels (drawn at 4x and scaled down).
emblem() {
    local s=$(( $2 * 4 ))
    local c=$(( s / 2 ))
    local cy=$(( c + s * 14 / 100 ))
    local w=$(( s / 16 ))
    convert -size "${s}x${s}" xc:none -fill none -stroke white -strokewidth "$w" \
        -draw "circle $c,$cy $(( c + s * 30 / 100 )),$cy" \
        -draw "circle $c,$cy $(( c + s * 20 / 100 )),$cy" \
        -draw "circle $c,$cy $(( c + s * 10 / 100 )),$cy" \
        \( -size "${s}x${s}" xc:none -fill white \
           -draw "polygon $c,$cy $(( c - s )),$(( cy - s )) $(( c + s )),$(( cy - s ))" \) \
        -compose DstIn -composite "$tmp/waves.png"
    convert -size "${s}x${s}" xc:none \
        -fill "$blue" -draw "circle $c,$c $c,$(( s / 64 ))" \
        "$tmp/waves.png" -compose Over -composite \
        -fill white -draw "circle $c,$cy $c,$(( cy + w / 2 + s / 100 ))" \
        -filter Lanczos -resize "$2x$2" "$1"
}

# Banner: emblem on the left, the name beside it, a thin rule under the name.
emblem "$tmp/emblem-banner.png" 74
convert -size 371x90 xc:white \
    "$tmp/emblem-banner.png" -geometry +12+8 -composite \
    -font "$font" -pointsize 46 -fill "$blue" -annotate +100+60 'Korvane' \
    -fill "$blue" -draw 'rectangle 102,70 352,72' \
    -strip -sampling-factor 1x1 -quality 95 "$here/logo.jpg"

# QR code: whole modules, at least a four-module quiet zone, centred.
qrencode -l M -s 1 -m 0 -o "$tmp/qr.png" "$domain"
modules=$(identify -format '%w' "$tmp/qr.png")
scale=$(( 430 / (modules + 8) ))
convert "$tmp/qr.png" -filter point -resize "$(( modules * scale ))x" \
    -background white -gravity center -extent 430x430 \
    -colorspace Gray -strip -quality 95 "$here/rivade.jpg"

# Icon: the emblem on a rounded square, transparent outside it.
emblem "$tmp/emblem-icon.png" 104
convert -size 128x128 xc:none \
    -fill white -stroke "$blue" -strokewidth 3 -draw 'roundrectangle 3,3 124,124 22,22' \
    "$tmp/emblem-icon.png" -geometry +12+12 -composite \
    -define png:exclude-chunks=date,time -strip "PNG32:$icon_dir/t7t9.png"
convert "$icon_dir/t7t9.png" -define icon:auto-resize=128 "$icon_dir/t7t9.ico"
