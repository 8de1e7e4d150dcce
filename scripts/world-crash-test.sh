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
#
# Each test gets an equal share of KV_CRASH_MINUTES (14 unless set) and starts no round once its
# share is spent; every round is bounded (a kill comes at most a few seconds after the child's
# first save), so the whole run ends within about a minute past that on a slow or busy machine.
# Each test prints how many rounds it made and how many a minute.
# Usage: scripts/world-crash-test.sh [rounds]   (after scripts/build.sh)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
TESTS="$BUILD/tests/test_game_world"
FILTER="*Crash.*"
MINUTES="${KV_CRASH_MINUTES:-14}"
COUNT="$("$TESTS" --gtest_list_tests --gtest_filter="$FILTER" | grep -c '^  ')"
[ "$COUNT" -gt 0 ] || { echo "no crash tests in $TESTS" >&2; exit 1; }
SHARE=$(( MINUTES * 60 / COUNT ))
echo "$COUNT crash tests, ${SHARE} s each at most, ${1:-200} rounds each at most"
KV_CRASH_ROUNDS="${1:-200}" KV_CRASH_SECONDS="$SHARE" exec "$TESTS" --gtest_filter="$FILTER"
