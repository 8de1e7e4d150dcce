#!/usr/bin/env bash
# Prints what a cold build and test run costs: a fresh clone of this checkout's HEAD is built with
# the compiler cache off and its suite run, as scripts/test.sh does on a new machine, and the CPU
# seconds (user + system, children included) and wall time of each step are printed. Run it after
# work that adds much code or many tests, so the figure's growth is seen before CI's limit is near:
# CI gives a run 90 minutes on 2 cores, and this project keeps a cold run within half of that
# (about 5,000 CPU seconds).
# Usage: scripts/cold-build-cost.sh [jobs]   (jobs defaults to the number of cores)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${1:-$(nproc)}"
bash "$ROOT/scripts/install-deps.sh"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
git clone -q "$ROOT" "$WORK/src"
export CCACHE_DISABLE=1 SDL_AUDIODRIVER=dummy

# Runs a step under /usr/bin/time and prints its CPU seconds and wall time.
measure() {
  local name="$1"; shift
  local times="$WORK/$name.time"
  local status=0
  /usr/bin/time -f "%U %S %e" -o "$times" "$@" >"$WORK/$name.log" 2>&1 || status=$?
  read -r user sys wall <"$times"
  awk -v n="$name" -v u="$user" -v s="$sys" -v w="$wall" \
    'BEGIN { printf "%-6s %8.0f CPU-s (user %.0f, system %.0f), wall %.0f s\n", n, u + s, u, s, w }'
  if [ "$status" -ne 0 ]; then
    echo "$name failed (exit $status); the last lines of its output:" >&2
    tail -30 "$WORK/$name.log" >&2
    exit "$status"
  fi
  echo "$user $sys $wall" >>"$WORK/sums"
}

cd "$WORK/src"
measure build bash scripts/build.sh -j"$JOBS"
cd build
measure tests xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest -j "$JOBS" --timeout 300
awk '{ cpu += $1 + $2; wall += $3 } END { printf "total  %8.0f CPU-s, wall %.0f s on %d cores\n", cpu, wall, '"$JOBS"' }' "$WORK/sums"
