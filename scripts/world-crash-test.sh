#!/usr/bin/env bash
# The long run of the world-save crash test: a child saving a world folder is killed with SIGKILL
# at random moments (200 times unless a count is given) and the folder must reload whole each time.
# Usage: scripts/world-crash-test.sh [rounds]   (after scripts/build.sh)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
KV_CRASH_ROUNDS="${1:-200}" exec "$BUILD/tests/test_game_world_worldsavecrash"
