#!/bin/sh
# contact_sheet.sh ART_DIR OUT_DIR: PNG previews of the generated pictures.
# Writes OUT_DIR/pictures.png (all 36 pictures) and OUT_DIR/scenes.png (the pictures
# composed as the show puts them on screen: backgrounds with their overlays in place).
set -eu
art=$(cd "$1" && pwd)
out=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

pictures="DEMO KUVAPARI TEXT01 TEXT02 TEXT03 TEXT04 TEXT05 VARJOUSVA CREDIT01 CREDIT02 CREDIT03
KESKI NAAMA NAAMA2 LAPSET TEXT201 TEXT202 TEXT203 TEXT204 TEXT205 TEXT206 TEXT207 TEXT208
QUASAR LOGO GREETS GREETS01 GREETS02 GREETS03 GREETS04 GREETS05 GREETS06 GREETS07 GREETS08
GREETS09 SARASTUS"
for p in $pictures; do convert "$art/$p.pcx" "$tmp/$p.png"; done

# place PICTURE: "+X+Y", where the show puts it, from the object table.
table="$(dirname "$0")/../../src/show/objects.h"
place() {
    sed -n "s/^ *SHOW_BITMAP($1, [0-9]*, [0-9]*, \([0-9]*\), \([0-9]*\),.*/+\1+\2/p" "$table"
}

# compose NAME BACKGROUND PICTURE...
compose() {
    name=$1
    shift
    convert -size 640x480 xc:black "$tmp/$1.png" -geometry +0+0 -composite "$tmp/$name.png"
    shift
    for pic in "$@"; do
        convert "$tmp/$name.png" "$tmp/$pic.png" -geometry "$(place "$pic")" -composite \
            "$tmp/$name.png"
    done
}
compose story KUVAPARI TEXT02
compose credits VARJOUSVA CREDIT01 CREDIT02 CREDIT03
compose hill LAPSET TEXT204
compose greets GREETS GREETS01 GREETS02 GREETS03 GREETS04 GREETS05 GREETS06 GREETS07 GREETS08 \
    GREETS09

cd "$tmp"
montage -label '%t' $(for p in $pictures; do echo "$p.png"; done) -tile 6x -geometry 200x150+6+6 \
    -background '#202028' -fill '#d0d0d8' "$out/pictures.png"
montage -label '%t' DEMO.png story.png credits.png KESKI.png NAAMA.png NAAMA2.png hill.png \
    QUASAR.png LOGO.png greets.png SARASTUS.png -tile 3x -geometry 320x240+6+6 \
    -background '#202028' -fill '#d0d0d8' "$out/scenes.png"
for s in story credits hill greets; do cp "$s.png" "$out/scenes_$s.png"; done
