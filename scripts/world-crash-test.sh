#!/usr/bin/env bash
# The long run of the world-save crash tests: a child saving a world folder, a child saving a
# hosted world's chunks, a child playing a hosted world and leaving it with "Save and quit", a
# client saving its local account with the scripts' character data, and a server's player moving
# items between all its cells and saving its player file, are killed with SIGKILL at random moments
# (200 times each unless a count is given); the folder and the account must reload whole each
# time, every chunk file read whole, old or new, and the player file hold the items of one
# completed save.
# Usage: scripts/world-crash-test.sh [rounds]   (after scripts/build.sh)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
KV_CRASH_ROUNDS="${1:-200}" exec "$BUILD/tests/test_game_world_worldsavecrash"
