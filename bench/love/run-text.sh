#!/usr/bin/env bash
# Frames per second of the same frame of 200 lines of mixed English and Chinese text in the same
# font, drawn by LOVE 11 (text/) and by the engine's text drawer (bench_text's
# TextFrame_MixedLines, a real frame: clear, lay out, draw, swap), on the same Xvfb display with
# Mesa's software renderer; prints both and their ratio. Also installs what the text and model
# benchmarks compare against when missing: Debian's love and libtinyobjloader-dev (this
# benchmark's own needs, not the game's).
# Usage: bench/love/run-text.sh [seconds per run, default 10]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
SECONDS_PER_RUN="${1:-10}"
FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

missing=()
command -v love >/dev/null 2>&1 || missing+=(love)
dpkg-query -W -f='${Status}' libtinyobjloader-dev 2>/dev/null | grep -q "install ok installed" || missing+=(libtinyobjloader-dev)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # The model benchmark finds its peer when the build is configured again.
  [ -f "$BUILD/build.ninja" ] && cmake "$BUILD" >/dev/null
fi
bash "$ROOT/scripts/build.sh" bench_text >/dev/null

export SDL_AUDIODRIVER=dummy
out="$(xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
  love '$ROOT/bench/love/text' $SECONDS_PER_RUN '$FONT' 2>/dev/null | grep 'fps'
  '$BUILD/bench/bench_text' --benchmark_filter=TextFrame_MixedLines --benchmark_min_time=$SECONDS_PER_RUN 2>/dev/null | grep MixedLines
")"
echo "$out"
love_fps="$(echo "$out" | sed -n 's/^love text: \([0-9.]*\) fps$/\1/p')"
our_ms="$(echo "$out" | awk '/MixedLines/ { print $2; exit }')"
awk -v ms="$our_ms" -v love="$love_fps" 'BEGIN { ours = 1000 / ms; printf "kelvane text: %.1f fps\nkelvane / love: %.2f (above 1: the engine is faster)\n", ours, ours / love }'
