#!/usr/bin/env bash
# Builds everything (program, tests, benchmarks, fuzz targets) and runs the whole test suite.
# GL tests need a display: without one the suite runs under xvfb-run with Mesa's software renderer.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/build-fuzz.sh"
bash "$ROOT/scripts/build.sh"

export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
cd "$BUILD"
CTEST=(ctest --output-on-failure -j "$(nproc)" --timeout 300)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "${CTEST[@]}"
fi
exec "${CTEST[@]}"
