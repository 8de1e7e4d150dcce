#!/usr/bin/env bash
# The long run of the world-save crash tests: a child saving a world folder, a child saving a
# hosted world's chunks, a child playing a hosted world and leaving it with "Save and quit", a
# client saving its local account with the scripts' character data, a server's player moving
# items between all its cells and saving its player file, a process writing chunk and player files
# as save units, and a hosted world whose two players dig, pick up and place dirt while it saves,
# are killed with SIGKILL at random moments (200 times each unless a count is given); the folder
# and the account must reload whole each time, every chunk file read whole, old or new, the player
# file hold the items of one completed save, every file of a unit the same save, and the dirt in
# blocks, drops and inventories add up to the start.
# Usage: scripts/world-crash-test.sh [rounds]   (after scripts/build.sh)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
KV_CRASH_ROUNDS="${1:-200}" exec "$BUILD/tests/test_game_world" --gtest_filter="*Crash.*"
