#!/usr/bin/env bash
# Makes the page's pictures, loading video and display font into ui/src/assets/.
# The results are committed; run this again only to change them. Needs ImageMagick (convert),
# ffmpeg with libvpx, fonts-jura and python3-fonttools (Debian packages).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/../src/assets"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

convert=/usr/bin/convert
[ -x "$convert" ] || { echo "ImageMagick's convert is needed (apt-get install imagemagick)" >&2; exit 1; }
font_dir=/usr/share/fonts/opentype/jura
display_font="$font_dir/Jura-Medium.otf"
bold_font="$font_dir/Jura-Bold.otf"
[ -f "$display_font" ] && [ -f "$bold_font" ] || { echo "fonts-jura is needed" >&2; exit 1; }

# A fixed seed keeps the pictures the same from run to run.
RANDOM=4242

# --- city-virus.jpg: the page background, 2560 x 1149, a dark teal city skyline at night ---
draw_towers() {
  local base=$1 min=$2 max=$3 width_min=$4 width_max=$5 colour=$6 x=0
  while [ "$x" -lt 2560 ]; do
    local w=$(( width_min + RANDOM % (width_max - width_min) ))
    local h=$(( min + RANDOM % (max - min) ))
    printf 'fill %s rectangle %d,%d %d,%d ' "$colour" "$x" $(( base - h )) $(( x + w )) "$base"
    x=$(( x + w + RANDOM % 14 ))
  done
}
draw_windows() {
  local n=0
  while [ "$n" -lt 1400 ]; do
    local x=$(( RANDOM % 2560 )) y=$(( 560 + RANDOM % 560 ))
    local shade
    case $(( RANDOM % 4 )) in
      0) shade="rgba(130,251,250,0.55)" ;;
      1) shade="rgba(247,199,57,0.45)" ;;
      *) shade="rgba(145,191,180,0.35)" ;;
    esac
    printf 'fill %s rectangle %d,%d %d,%d ' "$shade" "$x" "$y" $(( x + 3 )) $(( y + 2 ))
    n=$(( n + 1 ))
  done
}
"$convert" -size 2560x1149 gradient:'#061417-#010304' \
  \( -size 2560x1149 -seed 7 plasma:'#0b3a3a-#000000' -blur 0x24 \) -compose screen -composite \
  -draw "$(draw_towers 1149 260 620 60 180 '#041012')" \
  -draw "$(draw_towers 1149 120 420 40 120 '#020809')" \
  -draw "$(draw_windows)" \
  \( -size 2560x1149 xc:none -fill 'rgba(130,251,250,0.06)' \
     -draw "$(for y in $(seq 0 24 1149); do printf 'line 0,%d 2560,%d ' "$y" "$y"; done)" \) -compose over -composite \
  -quality 82 -interlace Plane -strip "$out/city-virus.jpg"

# --- logo.png: the word mark, 1024 x 208, transparent ---
"$convert" -size 1024x208 xc:none \
  \( -size 1024x208 xc:none -font "$bold_font" -pointsize 150 -fill '#82fbfa' -gravity center \
     -annotate +0+0 'SKARVELION' -blur 0x10 \) -compose over -composite \
  -font "$bold_font" -pointsize 150 -fill '#e9fffd' -stroke '#53aa95' -strokewidth 3 -gravity center \
  -annotate +0+0 'SKARVELION' -strip "PNG32:$out/logo.png"

# --- defaultPilot.png: the default avatar, 256 x 256, a helmeted pilot's outline ---
"$convert" -size 256x256 radial-gradient:'#1d3b38-#070d0d' \
  -fill '#91bfb4' -stroke none -draw 'circle 128,100 128,44' \
  -fill '#91bfb4' -draw 'ellipse 128,250 96,78 180,360' \
  -fill '#0b1414' -draw 'roundrectangle 88,82 168,114 10,10' \
  -fill '#82fbfa' -draw 'roundrectangle 94,88 162,108 8,8' \
  -strip "PNG24:$out/defaultPilot.png"

# --- loading_animB.webm: a short looping loading animation, 512 x 512 ---
# A ring whose bright arc sweeps once around per loop, and a pulsing core; 2 s at 30 frames/s.
ring='between(hypot(X-256,Y-256),150,172)'
sweep='mod(atan2(Y-256,X-256)/(2*PI)+1-T/2,1)'
core='lte(hypot(X-256,Y-256),40+10*sin(2*PI*T))'
ffmpeg -hide_banner -loglevel error -y -f lavfi \
  -i "color=c=black:s=512x512:r=30:d=2,format=rgb24,geq=r='if($ring,130*$sweep,0)+if($core,83,0)':g='if($ring,251*$sweep,0)+if($core,170,0)':b='if($ring,250*$sweep,0)+if($core,149,0)'" \
  -c:v libvpx-vp9 -b:v 0 -crf 34 -pix_fmt yuv420p -an "$out/loading_animB.webm"

# --- Furore-webfont.woff: the display face, a freely licensed Debian font as WOFF ---
/usr/bin/python3 - "$display_font" "$out/Furore-webfont.woff" <<'PY'
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
font.flavor = "woff"
font.save(sys.argv[2])
PY
cp /usr/share/doc/fonts-jura/copyright "$out/Furore-webfont.LICENSE.txt"

ls -l "$out"
