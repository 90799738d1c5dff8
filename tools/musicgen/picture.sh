#!/bin/sh
# picture.sh SONG.wav OUTPUT.png: a spectrogram of the whole song with its song positions
# marked, for the docs. Needs sox and ImageMagick.
set -eu
wav=$1
out=$2
positions=17
column=96 # pixels a position
width=$((positions * column))
height=320
raw=$(mktemp --suffix=.png)
trap 'rm -f "$raw"' EXIT

sox "$wav" -n remix - rate 22050 spectrogram -r -x "$width" -y "$height" -z 95 -o "$raw"

lines=""
labels=""
p=0
while [ $p -lt $positions ]; do
    x=$((p * column))
    lines="$lines line $x,0 $x,$((height - 1))"
    labels="$labels text $((x + column / 2 - 6)),19 '$p'"
    p=$((p + 1))
done
# Row 40 of position 16, where the show ends.
end=$(( (16 * 64 + 40) * column / 64 ))
caption="Daybreak: the whole song, 0 to 11 kHz bottom to top; one column of $column pixels a song position (7.68 s). Green: 16/40, the end of the show (127.68 s)."

convert "$raw" -stroke '#ffffff70' -draw "$lines" -stroke '#40ff40' -draw "line $end,0 $end,$((height - 1))" +stroke \
    \( -size "${width}x28" xc:black -fill white -font DejaVu-Sans -pointsize 16 -draw "$labels" \) \
    +swap -append \
    \( -size "${width}x30" xc:black -fill '#c8c8c8' -font DejaVu-Sans -pointsize 14 -draw "text 8,20 '$caption'" \) \
    -append +repage -depth 8 "$out"
