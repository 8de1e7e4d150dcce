#!/usr/bin/env bash
# Frames per second of the same 10,000-sprite scene drawn by LOVE 11 (a SpriteBatch, sprites/)
# and by the engine's sprite batcher (tools/kvspritesample --fps), one after the other on the
# same Xvfb display with Mesa's software renderer; prints both and their ratio.
# Installs Debian's love package when it is missing (this benchmark's own need, not the game's).
# Usage: bench/love/run.sh [seconds per run, default 10] [sprites, default 10000]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
SECONDS_PER_RUN="${1:-10}"
SPRITES="${2:-10000}"

if ! command -v love >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends love >/dev/null
fi
bash "$ROOT/scripts/build.sh" kvspritesample >/dev/null

export SDL_AUDIODRIVER=dummy
# Both runs share one display server; the engine runs from the build folder (its asset store).
out="$(xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
  love '$ROOT/bench/love/sprites' $SECONDS_PER_RUN $SPRITES 2>/dev/null | grep 'fps'
  cd '$BUILD' && ./tools/kvspritesample/kvspritesample --fps $SPRITES $SECONDS_PER_RUN 2>/dev/null | grep 'fps'
")"
echo "$out"
love_fps="$(echo "$out" | sed -n 's/^love .*: \([0-9.]*\) fps$/\1/p')"
our_fps="$(echo "$out" | sed -n 's/^kelvane .*: \([0-9.]*\) fps$/\1/p')"
awk -v ours="$our_fps" -v love="$love_fps" 'BEGIN { printf "kelvane / love: %.2f (above 1: the engine is faster)\n", ours / love }'
