#!/usr/bin/env bash
# Builds the fuzz targets of the readers of outside input (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; a build of its own) and runs them.
#   tools/fuzz.sh [-j N] SECONDS [TARGET...]   each target for SECONDS on its seed corpus and what it finds
#   tools/fuzz.sh [-j N] --runs N [TARGET...]  each target on its seed corpus plus mutations, N inputs in all,
#                                              with a fixed seed (the test command's brief run)
#   tools/fuzz.sh --build-only                 only builds the targets (the test command builds them
#                                              beside the tests)
# -j N runs N targets at once (default 1); TARGET names (fuzz_<name>) limit the run to those.
# Inputs found on the way are kept under the build folder, never written into the repository's
# corpus; a crash, leak, time-out or sanitizer report ends that target with the input under findings/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORENTIX_FUZZ_BUILD_DIR:-$here/build/fuzz}"
jobs="${QUORENTIX_FUZZ_JOBS:-3}"

usage() { echo "usage: tools/fuzz.sh [-j N] SECONDS [TARGET...] | tools/fuzz.sh [-j N] --runs N [TARGET...] | tools/fuzz.sh --build-only" >&2; exit 2; }
parallel=1
if [ "${1:-}" = -j ]; then
  parallel="${2:-}"; [[ "$parallel" =~ ^[1-9][0-9]*$ ]] || usage
  shift 2
fi
mode=time
case "${1:-}" in
  --build-only) mode=build; shift; [ "$#" -eq 0 ] || usage ;;
  --runs) mode=runs; count="${2:-}"; [[ "$count" =~ ^[0-9]+$ ]] || usage; shift 2 ;;
  *) count="${1:-}"; [[ "$count" =~ ^[0-9]+$ ]] || usage; shift ;;
esac
only=("$@")

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The part of the programs' libraries the targets reach is built here, instrumented: -O1 with line
# tables only compiles it in a fraction of the time of -O2 with full debug information, and
# reports still name file and line.
cmake -S "$here" -B "$build" -DQUORENTIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
if [ "$mode" = build ]; then
  cmake --build "$build" -j "$jobs"
  exit 0
fi
cmake --build "$build" -j "$jobs" >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
# The targets that read files write each input to a scratch folder: memory, where there is some.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# Runs one target; its line of the table goes to $results/<program> (a folder of this run's own).
run_target() {
  local program="$1" corpus="$2"
  local work="$build/work/$program" findings="$build/findings/$program" log="$build/logs/$program.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  local args=(-timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -max_len=65536 -artifact_prefix="$findings/")
  if [ "$mode" = runs ]; then
    rm -rf "$work"; mkdir -p "$work"
    args+=(-runs="$count" -seed=1)
  else
    args+=(-max_total_time="$count")
  fi
  local result=ok
  "$build/tests/fuzz/$program" "${args[@]}" "$work" "$corpus" >"$log" 2>&1 || result="FINDING (see $log)"
  local execs
  execs="$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)"
  printf '%-28s %12s %s\n' "$program" "${execs:-?}" "$result" >"$results/$program"
}

programs=()
corpora=()
while IFS='=' read -r program corpus; do
  [ -n "$program" ] || continue
  if [ "${#only[@]}" -gt 0 ]; then
    wanted=no
    for name in "${only[@]}"; do [ "$name" = "$program" ] && wanted=yes; done
    [ "$wanted" = yes ] || continue
  fi
  programs+=("$program")
  corpora+=("$corpus")
done <"$build/fuzz_targets.txt"
if [ "${#only[@]}" -gt 0 ] && [ "${#programs[@]}" -ne "${#only[@]}" ]; then
  echo "tools/fuzz.sh: unknown target among: ${only[*]} (see $build/fuzz_targets.txt)" >&2
  exit 2
fi

results="$(mktemp -d "$build/results.XXXXXX")"
trap 'rm -rf "$results"' EXIT
running=0
for i in "${!programs[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "${programs[$i]}" "${corpora[$i]}" &
  running=$((running + 1))
done
wait

status=0
printf '%-28s %12s %s\n' target executions result
for program in "${programs[@]}"; do
  line="$(cat "$results/$program" 2>/dev/null || printf '%-28s %12s %s' "$program" '?' 'FINDING (no result)')"
  echo "$line"
  if [[ "$line" != *" ok" ]]; then
    status=1
    tail -n 40 "$build/logs/$program.log" >&2 || true
  fi
done
exit "$status"
