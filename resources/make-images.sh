#!/usr/bin/env bash
# Draws the client's compiled-in pictures and the Windows application icon.
#
# Everything is drawn at four times its final size and scaled down with a box
# filter, which gives clean anti-aliased edges even on the 32-pixel icons.
# Shapes are described in MVG with coordinates in the picture's own pixels
# (icons: an 80-unit box) and a "scale" in front, so one description serves
# every output size. Metadata and timestamps are left out so that running the
# script again gives the same files.
#
# Usage: resources/make-images.sh   (writes next to itself)
set -euo pipefail
cd "$(dirname "$0")"

IM=/usr/bin/convert
FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
S=4

# The app's button colours.
BLUE='#378CFF'
INK='#22324A'

for tool in "$IM" /usr/bin/identify; do
  [ -x "$tool" ] || { echo "make-images.sh: $tool is missing (Debian package imagemagick)" >&2; exit 1; }
done
[ -r "$FONT" ] || { echo "make-images.sh: $FONT is missing (Debian package fonts-wqy-microhei)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PNG_OUT=(-strip -define png:exclude-chunks=date,time)
# Full-resolution chroma: 4:2:0 smears the white glyph edges on small icons.
JPG_OUT=(-strip -quality 95 -sampling-factor 1x1)

# Scale factor from a BOX-unit drawing to SIZE pixels, supersampled.
k() { awk -v s="$1" -v b="$2" -v n="$S" 'BEGIN { printf "%g", s * n / b }'; }

# ---------------------------------------------------------------------------
# Selling-point icons: rounded blue tile on white, white glyph, 80-unit box.

glyph_soft() {   # professional software: </>
  cat <<'EOF'
fill none stroke white stroke-width 6 stroke-linecap round stroke-linejoin round
polyline 30,27 18,40 30,53
polyline 50,27 62,40 50,53
polyline 45,23 35,57
EOF
}

glyph_safe() {   # virus-free: shield with a tick
  cat <<EOF
fill white stroke none
path 'M 40,15 L 61,23 L 61,39 C 61,52 52,60 40,65 C 28,60 19,52 19,39 L 19,23 Z'
fill none stroke '$BLUE' stroke-width 5.5 stroke-linecap round stroke-linejoin round
polyline 30,40 37.5,47.5 50.5,33.5
EOF
}

# arc CX CY R FROM TO: points along a circle, angles in degrees clockwise from
# three o'clock. (ImageMagick strokes a lone path "A" segment with its chord.)
arc() {
  awk -v cx="$1" -v cy="$2" -v r="$3" -v a0="$4" -v a1="$5" 'BEGIN {
    pi = atan2(0, -1); n = int((a1 - a0) / 5 + 0.5); if (n < 2) n = 2
    for (i = 0; i <= n; i++) {
      t = (a0 + (a1 - a0) * i / n) * pi / 180
      printf "%.2f,%.2f ", cx + r * cos(t), cy + r * sin(t)
    }
  }'
}

glyph_update() { # free updates: two chasing arrows
  cat <<EOF
fill none stroke white stroke-width 5.5 stroke-linecap round stroke-linejoin round
polyline $(arc 40 40 15 165 316)
polyline $(arc 40 40 15 345 496)
fill white stroke white stroke-width 1.5 stroke-linejoin round
polygon 55.6,35.0 55.8,22.4 44.1,32.4
polygon 24.4,45.0 24.2,57.6 35.9,47.6
EOF
}

glyph_give() {   # bonus course: a gift box
  cat <<EOF
fill none stroke white stroke-width 4.5 stroke-linecap round stroke-linejoin round
path 'M 40,30 C 35,21 25,19 26,25.5 C 27,30 35,30 40,30'
path 'M 40,30 C 45,21 55,19 54,25.5 C 53,30 45,30 40,30'
fill white stroke none
roundrectangle 19,30 61,40 3,3
roundrectangle 22,42 58,62 3,3
fill '$BLUE'
rectangle 37.5,29 42.5,63
EOF
}

glyph_remote() { # remote help: a headset
  cat <<EOF
fill none stroke white stroke-width 5 stroke-linecap round stroke-linejoin round
polyline 22,47 $(arc 40 40 18 180 360) 58,47
stroke-width 3
path 'M 57,57 C 57,62 52,64 46,64'
fill white stroke none
roundrectangle 16,40 28,59 4,4
roundrectangle 52,40 64,59 4,4
roundrectangle 38,61.5 48,66.5 2.5,2.5
EOF
}

glyph_forever() { # use forever: infinity
  cat <<'EOF'
fill none stroke white stroke-width 6 stroke-linecap round stroke-linejoin round
path 'M 40,40 C 46,31 50,28 55,28 C 62,28 66,33.5 66,40 C 66,46.5 62,52 55,52 C 50,52 46,49 40,40 C 34,31 30,28 25,28 C 18,28 14,33.5 14,40 C 14,46.5 18,52 25,52 C 30,52 34,49 40,40 Z'
EOF
}

glyph_app() {    # the product mark: arrow down into a tray
  local w=${1:-6.5}
  cat <<EOF
fill none stroke white stroke-width $w stroke-linecap round stroke-linejoin round
polyline 40,16 40,45
polyline 28.5,34 40,45.5 51.5,34
polyline 19,45 19,60 61,60 61,45
EOF
}

# tile OUT SIZE BACKGROUND GLYPH_FUNC [GLYPH_ARG]: a SIZE-pixel rounded tile.
tile() {
  local out=$1 size=$2 bg=$3 glyph=$4 arg=${5:-}
  local px=$((size * S)) f
  f=$(k "$size" 80)
  {
    echo "scale $f,$f"
    echo "fill '$BLUE' stroke none"
    echo "roundrectangle 0,0 80,80 17,17"
    "$glyph" $arg
  } > "$work/tile.mvg"
  "$IM" -size "${px}x${px}" "xc:$bg" -draw "$(cat "$work/tile.mvg")" \
    -filter Box -resize "${size}x${size}!" -depth 8 "$out"
}

# Every compiled-in picture is drawn once per pixel ratio R: name.ext at 1 and
# name@2x.ext at 2, from the same description, so high-DPI screens get real detail.
for R in 1 2; do
X=""
[ "$R" -gt 1 ] && X="@${R}x"

n=1
for g in glyph_soft glyph_safe glyph_update glyph_give glyph_remote glyph_forever; do
  tile "$work/$n.png" $((80 * R)) white "$g"
  "$IM" "$work/$n.png" -alpha off "${JPG_OUT[@]}" "$n$X.jpg"
  n=$((n + 1))
done

# ---------------------------------------------------------------------------
# Button icons: white glyphs on transparent, drawn as a grey mask (white keeps,
# black cuts holes through which the button's own blue shows, also on hover).

# mask OUT W H MVG_FILE  (W and H in 1x pixels; drawn at ratio R)
mask() {
  local out=$1 w=$(($2 * R)) h=$(($3 * R)) mvg=$4
  "$IM" -size "$((w * S))x$((h * S))" xc:black -draw "$(cat "$mvg")" \
    -filter Box -resize "${w}x${h}!" -colorspace Gray \
    -background white -alpha shape "${PNG_OUT[@]}" "PNG32:$out"
}

cat > "$work/ordd.mvg" <<EOF
scale $((S * R)),$((S * R))
fill white stroke none
path 'M 7,6.5 Q 7,4 9.5,4 L 22.5,4 Q 25,4 25,6.5 L 25,28 L 22,25.8 L 19,28 L 16,25.8 L 13,28 L 10,25.8 L 7,28 Z'
fill none stroke black stroke-width 2.2 stroke-linecap round
line 11.5,10 20.5,10
line 11.5,15 20.5,15
line 11.5,20 17,20
EOF
mask "ordd$X.png" 32 32 "$work/ordd.mvg"

cat > "$work/conn.mvg" <<EOF
scale $((S * R)),$((S * R))
fill white stroke none
roundrectangle 3.5,5 29.5,23.5 6.5,6.5
polygon 9,22 7.5,28.5 17,23
fill black
circle 10.5,14.2 10.5,16.2
circle 16.5,14.2 16.5,16.2
circle 22.5,14.2 22.5,16.2
EOF
mask "conn$X.png" 33 32 "$work/conn.mvg"

# ---------------------------------------------------------------------------
# Payment icons: coloured rounded square with a white character.

pay_icon() {
  local out=$1 colour=$2 char=$3
  local u=$((S * R))
  local px=$((32 * u))
  "$IM" -size "${px}x${px}" xc:white \
    -fill "$colour" -draw "scale $u,$u roundrectangle 0,0 32,32 7,7" \
    -font "$FONT" -pointsize $((21 * u)) -fill white -stroke white -strokewidth $((u / 2)) \
    -gravity center -annotate "+0+$((u / 2))" "$char" \
    -filter Box -resize $((32 * R))x$((32 * R))! -alpha off "${JPG_OUT[@]}" "$out"
}
pay_icon "ali$X.jpg" '#1677FF' '支'
pay_icon "wx$X.jpg" '#07C160' '微'

# ---------------------------------------------------------------------------
# Loading spinner: twelve dots whose brightness runs round once per second.
# GIF has no partial transparency, so the dots are smoothed against white and
# only pure white is made transparent; the overlay sits on the light panel.

frames=()
for i in $(seq 0 11); do
  {
    echo "scale $((S * R)),$((S * R)) stroke none"
    for j in $(seq 0 11); do
      awk -v i="$i" -v j="$j" 'BEGIN {
        age = (i - j + 12) % 12                 # 0 = leading dot
        a = 1 - age / 12 * 0.85                 # strength of the blue
        r = 5.2 - age * 0.18                    # dot radius
        t = (j * 30 - 90) * atan2(0, -1) / 180
        x = 32 + 22 * cos(t); y = 32 + 22 * sin(t)
        printf "fill rgb(%d,%d,%d) circle %.2f,%.2f %.2f,%.2f\n",
          255 + (55 - 255) * a + 0.5, 255 + (140 - 255) * a + 0.5, 255, x, y, x + r, y
      }'
    done
  } > "$work/spin-$i.mvg"
  "$IM" -size "$((64 * S * R))x$((64 * S * R))" xc:white -draw "$(cat "$work/spin-$i.mvg")" \
    -filter Box -resize $((64 * R))x$((64 * R))! -transparent white "$work/spin-$i.gif"
  frames+=("$work/spin-$i.gif")
done
"$IM" -delay 8 -dispose Background -loop 0 "${frames[@]}" -strip "loading$X.gif"

# ---------------------------------------------------------------------------
# Product logo: the mark and "Veskaro安装助手" on transparent, 462 × 93.

for size in 16 24 32 48 64 77 256 $((77 * R)); do
  # Thicker strokes on the smallest sizes keep the arrow from blurring away.
  w=6.5
  [ "$size" -le 24 ] && w=9
  tile "$work/mark-$size.png" "$size" none glyph_app "$w"
done

u=$((S * R))
"$IM" -background none -font "$FONT" -pointsize $((50 * u)) \
  \( -fill "$BLUE" -stroke "$BLUE" -strokewidth $((u * 3 / 2)) label:'Veskaro' \) \
  \( -size $((7 * u))x1 xc:none +size \) \
  \( -fill "$INK" -stroke "$INK" -strokewidth $((u * 3 / 4)) label:'安装助手' \) \
  -gravity center +append -trim +repage "$work/title.png"
"$IM" "$work/title.png" -filter Box -resize "$(((462 - 8 - 77 - 18 - 6) * R))x$((60 * R))>" "$work/title-small.png"
"$IM" -size $((462 * R))x$((93 * R)) xc:none \
  "$work/mark-$((77 * R)).png" -gravity west -geometry +$((8 * R))+0 -composite \
  "$work/title-small.png" -gravity west -geometry "+$(((8 + 77 + 18) * R))+0" -composite \
  "${PNG_OUT[@]}" "PNG32:logo$X.png"

# ---------------------------------------------------------------------------
# Background: soft blue gradient with a few pale circles and two waves.

cat > "$work/back.mvg" <<EOF
scale $((S * R)),$((S * R)) stroke none
fill rgba(55,140,255,0.08)  circle 520,110 520,290
fill rgba(255,255,255,0.55) circle 120,150 120,240
fill rgba(88,161,255,0.10)  circle 60,470 60,560
fill rgba(255,255,255,0.35) circle 470,380 470,430
fill rgba(55,140,255,0.10)  path 'M 0,560 C 160,500 330,640 605,540 L 605,754 L 0,754 Z'
fill rgba(49,122,227,0.12)  path 'M 0,640 C 190,590 400,710 605,620 L 605,754 L 0,754 Z'
EOF
"$IM" -size "$((605 * S * R))x$((754 * S * R))" gradient:'#F6FAFF-#D3E5FF' \
  -draw "$(cat "$work/back.mvg")" -filter Box -resize $((605 * R))x$((754 * R))! "${JPG_OUT[@]}" "back$X.jpg"

done # R

# ---------------------------------------------------------------------------
# Windows application icon, six sizes, each drawn at its own size.

"$IM" "$work/mark-256.png" "$work/mark-64.png" "$work/mark-48.png" \
  "$work/mark-32.png" "$work/mark-24.png" "$work/mark-16.png" app.ico

for X in "" @2x; do
  /usr/bin/identify 1$X.jpg 2$X.jpg 3$X.jpg 4$X.jpg 5$X.jpg 6$X.jpg ordd$X.png conn$X.png \
    logo$X.png ali$X.jpg wx$X.jpg back$X.jpg
  /usr/bin/identify "loading$X.gif[0]"
done
/usr/bin/identify app.ico
