#!/usr/bin/env bash
# Builds everything (program, tests, benchmarks, the fuzz targets' replay programs) and runs the
# whole test suite. Fuzzing itself, with clang and the sanitizers, is scripts/test-sanitizers.sh fuzz.
# GL tests need a display: without one the suite runs under xvfb-run with Mesa's software renderer.
# The display server must not reset when its last client leaves (-noreset): a client connecting
# during the reset is dropped ("X11: Failed to open display"), which is what a window test meets
# when it closes its window and at once opens another while no other client is connected.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/build.sh"

export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
cd "$BUILD"
CTEST=(ctest --output-on-failure -j "$(nproc)" --timeout 300)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${CTEST[@]}"
fi
exec "${CTEST[@]}"
