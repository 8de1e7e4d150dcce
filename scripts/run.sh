#!/usr/bin/env bash
# Builds and runs the game. Without a display it runs under xvfb-run (Mesa's software renderer).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/build.sh" Grovanthel
cd "$BUILD"
if [ -z "${DISPLAY:-}" ]; then
  export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ./game/Grovanthel "$@"
fi
exec ./game/Grovanthel "$@"
