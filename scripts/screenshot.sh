#!/usr/bin/env bash
# Makes the README's picture of play: the game on a display of its own (Xvfb, 1080 x 540), a
# fresh data folder, a character and a world made through the menus as a player does, a few
# seconds of walking, then the window written as a small PNG.
# Usage: scripts/screenshot.sh [out.png]   (after scripts/build.sh; needs xdotool and ImageMagick)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
OUT="$(realpath -m "${1:-$ROOT/docs/images/play.png}")"
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb xdotool imagemagick)" >&2; exit 1; }
done
DATA="$(mktemp -d)"
DISPLAY_NUMBER=$(( 90 + RANDOM % 100 ))
while [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ]; do DISPLAY_NUMBER=$(( DISPLAY_NUMBER + 1 )); done
Xvfb ":$DISPLAY_NUMBER" -screen 0 1080x540x24 -noreset >/dev/null 2>&1 &
XVFB=$!
GAME=""
cleanup() {
  if [ -n "$GAME" ]; then kill "$GAME" 2>/dev/null || true; wait "$GAME" 2>/dev/null || true; fi
  kill "$XVFB" 2>/dev/null || true
  rm -rf "$DATA"
}
trap cleanup EXIT
export DISPLAY=":$DISPLAY_NUMBER" XDG_DATA_HOME="$DATA" SDL_AUDIODRIVER=dummy
sleep 1
cd "$BUILD"
./game/Grovanthel >/dev/null 2>&1 &
GAME=$!

# The points below are the centres of the menus' controls in the 1080 x 540 window.
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-1}"; }
type_text() { xdotool type --delay 60 "$1"; sleep 0.5; }
sleep 8                       # logo, loading, fade to the main menu
click 540 176                 # Single Player
click 425 424                 # Create (a character)
click 540 394; type_text "Ada"
click 425 454                 # Create
click 540 124                 # the character
click 365 456                 # Create (a world)
click 540 140; type_text "Meadow"
click 540 200; type_text "grovanthel"
click 425 320 2               # Create
click 540 156 15              # the world: join and let the view settle
xdotool key t; sleep 0.5; type_text "/time 10"; xdotool key Return; sleep 11  # mid-morning; the answer fades
xdotool keydown d; sleep 1.2; xdotool keyup d; sleep 3
import -window root "$OUT.full.png"
convert "$OUT.full.png" -resize 720x360 -colors 128 -strip "$OUT"
rm -f "$OUT.full.png"
echo "wrote $OUT ($(stat -c %s "$OUT") bytes)"
