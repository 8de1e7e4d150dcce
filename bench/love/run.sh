#!/usr/bin/env bash
# Frames per second of the same 10,000-sprite scene drawn by LOVE 11 (a SpriteBatch, sprites/)
# and by the engine's sprite batcher (tools/kvspritesample --fps), one after the other on the
# same Xvfb display with Mesa's software renderer; prints both and their ratio, and the ratio of
# their processor time a frame (every thread's, the renderer's too), which other load moves less.
# Installs Debian's love package when it is missing (this benchmark's own need, not the game's).
# Usage: bench/love/run.sh [seconds per run, default 10] [sprites, default 10000]
#        (KV_LOVE_ROUNDS sets the number of rounds, default 3)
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
# Rounds alternate which side goes first, so a change of load between the runs does not favour
# one side; every round shares one display server. The medians are compared.
ROUNDS="${KV_LOVE_ROUNDS:-3}"
love_all=()
our_all=()
love_cpu=()
our_cpu=()
for round in $(seq 1 "$ROUNDS"); do
  love_cmd="love '$ROOT/bench/love/sprites' $SECONDS_PER_RUN $SPRITES 2>/dev/null | grep -E 'fps|processor'"
  our_cmd="(cd '$BUILD' && ./tools/kvspritesample/kvspritesample --fps $SPRITES $SECONDS_PER_RUN 2>/dev/null | grep -E 'fps|processor')"
  if [ $((round % 2)) -eq 1 ]; then both="$love_cmd; $our_cmd"; else both="$our_cmd; $love_cmd"; fi
  out="$(xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$both")"
  echo "$out"
  love_all+=("$(echo "$out" | sed -n 's/^love .*: \([0-9.]*\) fps$/\1/p')")
  our_all+=("$(echo "$out" | sed -n 's/^kelvane .*: \([0-9.]*\) fps$/\1/p')")
  love_cpu+=("$(echo "$out" | sed -n 's/^love .*: \([0-9.]*\) ms processor time a frame$/\1/p')")
  our_cpu+=("$(echo "$out" | sed -n 's/^kelvane .*: \([0-9.]*\) ms processor time a frame$/\1/p')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
love_fps="$(median "${love_all[@]}")"
our_fps="$(median "${our_all[@]}")"
love_ms="$(median "${love_cpu[@]}")"
our_ms="$(median "${our_cpu[@]}")"
awk -v ours="$our_fps" -v love="$love_fps" -v n="$ROUNDS" 'BEGIN {
  printf "median of %d rounds: kelvane %.1f fps, love %.1f fps; kelvane / love: %.2f (above 1: the engine is faster)\n", n, ours, love, ours / love }'
awk -v ours="$our_ms" -v love="$love_ms" -v n="$ROUNDS" 'BEGIN {
  printf "processor time a frame, median of %d rounds: kelvane %.1f ms, love %.1f ms; kelvane / love: %.2f (below 1: the engine is cheaper)\n", n, ours, love, ours / love }'
