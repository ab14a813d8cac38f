#!/usr/bin/env bash
# Builds the fuzz targets of the readers of outside input (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; a build of its own) and runs each of them in turn.
#   tools/fuzz.sh SECONDS      each target for SECONDS on its seed corpus and what it finds
#   tools/fuzz.sh --runs N     each target on its seed corpus plus mutations, N inputs in all,
#                              with a fixed seed (the test command's brief run)
# Inputs found on the way are kept under the build folder, never written into the repository's
# corpus; a crash, leak, time-out or sanitizer report stops with the input under findings/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORENTIX_FUZZ_BUILD_DIR:-$here/build/fuzz}"
jobs="${QUORENTIX_FUZZ_JOBS:-3}"

usage() { echo "usage: tools/fuzz.sh SECONDS | tools/fuzz.sh --runs N" >&2; exit 2; }
mode=time
case "${1:-}" in
  --runs) mode=runs; count="${2:-}"; [[ "$count" =~ ^[0-9]+$ ]] || usage ;;
  *) count="${1:-}"; [[ "$count" =~ ^[0-9]+$ ]] || usage ;;
esac

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" -DQUORENTIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
# The targets that read files write each input to a scratch folder: memory, where there is some.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

status=0
printf '%-28s %12s %s\n' target executions result
while IFS='=' read -r program corpus; do
  [ -n "$program" ] || continue
  work="$build/work/$program"
  findings="$build/findings/$program"
  log="$build/logs/$program.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  args=(-timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -max_len=65536 -artifact_prefix="$findings/")
  if [ "$mode" = runs ]; then
    rm -rf "$work"; mkdir -p "$work"
    args+=(-runs="$count" -seed=1)
  else
    args+=(-max_total_time="$count")
  fi
  if "$build/tests/fuzz/$program" "${args[@]}" "$work" "$corpus" >"$log" 2>&1; then
    result=ok
  else
    result="FINDING (see $log)"
    status=1
  fi
  execs="$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)"
  printf '%-28s %12s %s\n' "$program" "${execs:-?}" "$result"
  [ "$result" = ok ] || tail -n 40 "$log" >&2
done <"$build/fuzz_targets.txt"
exit "$status"
