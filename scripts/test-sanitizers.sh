#!/usr/bin/env bash
# Builds the test suite with AddressSanitizer and UBSan (build-asan) and with ThreadSanitizer
# (build-tsan), each in a folder of its own, and runs it there; "fuzz" builds the libFuzzer targets
# with clang, AddressSanitizer and UBSan (build/fuzz) and fuzzes each for KV_FUZZ_SECONDS (5) from
# its seeds. Not part of CI (which replays the seeds only): run it before finishing work that
# touches threads, memory or what a fuzz target reads.
#
# Usage: scripts/test-sanitizers.sh [asan] [tsan] [fuzz] [-- ctest arguments...]
# With no kind named, all three run. The sanitizers' reports are in the ctest output; the run fails on
# the first report of each test. Known reports of libraries outside the project are suppressed in
# scripts/sanitizers/ with their reasons.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/install-deps.sh"

KINDS=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do KINDS+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#KINDS[@]} -eq 0 ] && KINDS=(asan tsan fuzz)

export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
SUPP="$ROOT/scripts/sanitizers"
JOBS="${KV_JOBS:-6}"
status=0

for kind in "${KINDS[@]}"; do
  if [ "$kind" = fuzz ]; then
    bash "$ROOT/scripts/build-fuzz.sh"
    FUZZ_BUILD="${KV_BUILD_DIR:-$ROOT/build}/fuzz"
    echo "== fuzz: each target in $FUZZ_BUILD for ${KV_FUZZ_SECONDS:-5} s"
    for bin in "$FUZZ_BUILD"/fuzz_*; do
      name="$(basename "$bin")"; name="${name#fuzz_}"
      if ! bash "$ROOT/scripts/run-fuzz.sh" "$bin" "$ROOT/fuzz/corpus/$name" "${KV_FUZZ_SECONDS:-5}" \
           >"$FUZZ_BUILD/$name.log" 2>&1; then
        echo "fuzz_$name failed: $FUZZ_BUILD/$name.log" >&2
        status=1
      fi
    done
    continue
  fi
  case "$kind" in
    asan) FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" ;;
    tsan) FLAGS="-fsanitize=thread -fno-omit-frame-pointer" ;;
    *) echo "unknown sanitizer: $kind (asan, tsan or fuzz)" >&2; exit 2 ;;
  esac
  BUILD="$ROOT/build-$kind"
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
          -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
          -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$FLAGS" >/dev/null
  fi
  cmake --build "$BUILD" -- -j"$JOBS"

  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$SUPP/ubsan.supp"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp"
  echo "== $kind: running the suite in $BUILD"
  CTEST=(ctest --output-on-failure -j "$JOBS" --timeout 900 "$@")
  set +e
  if [ -z "${DISPLAY:-}" ]; then
    (cd "$BUILD" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${CTEST[@]}")
  else
    (cd "$BUILD" && "${CTEST[@]}")
  fi
  rc=$?
  set -e
  [ $rc -ne 0 ] && status=$rc
done
exit $status
