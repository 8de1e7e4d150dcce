#!/usr/bin/env bash
# Runs one libFuzzer target for a few seconds over its checked-in seeds, with its dictionary.
# Usage: run-fuzz.sh <fuzz binary> <seed folder> <seconds> [extra libFuzzer flags]
set -euo pipefail
bin="$1"; seeds="$2"; secs="$3"; shift 3
if [ ! -x "$bin" ]; then
  echo "fuzz target not built: $bin (scripts/build-fuzz.sh builds it)" >&2
  exit 1
fi
work="$(mktemp -d)"
# Inputs that crashed, leaked or hung are kept in fuzz-findings/ (below the folder the script was
# started from) before the temporary folder goes.
keep_findings() {
  local found=("$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*)
  local kept=0
  for f in "${found[@]}"; do
    [ -e "$f" ] || continue
    mkdir -p fuzz-findings && cp "$f" fuzz-findings/ && kept=1
  done
  [ "$kept" = 1 ] && echo "findings kept in $(pwd)/fuzz-findings" >&2
  rm -rf "$work"
}
trap keep_findings EXIT
mkdir -p "$work/corpus" "$work/data"
# KV_FUZZ_NEW_CORPUS names a folder that receives the run's new inputs and outlives it, so that they
# can be merged into the checked-in seeds afterwards (-merge=1).
newdir="$work/corpus"
if [ -n "${KV_FUZZ_NEW_CORPUS:-}" ]; then
  mkdir -p "$KV_FUZZ_NEW_CORPUS" && newdir="$KV_FUZZ_NEW_CORPUS"
fi
# Leak reports known to come from outside the project are suppressed, each with its reason there.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# What the engine logs goes to a throw-away data folder, never the user's real one.
export XDG_DATA_HOME="$work/data"
dirs=("$newdir")
[ -d "$seeds" ] && dirs+=("$seeds")
# The target's dictionary (fuzz/dict/<name>.dict: its format's tokens, names and edge values),
# when it has one.
name="$(basename "$bin")"; name="${name#fuzz_}"
dict="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/fuzz/dict/$name.dict"
flags=()
[ -f "$dict" ] && flags+=("-dict=$dict")
# New inputs go to the temporary corpus so the checked-in seeds stay untouched.
"$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/" -print_final_stats=1 \
  "${flags[@]}" "$@" "${dirs[@]}"
