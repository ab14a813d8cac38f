#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test. Then builds the tree a second time
# with AddressSanitizer and UBSan (build-sanitize/; the programs' code instrumented, the tests'
# own objects taken from the compiler cache) and runs the tests there as well, except those
# that draw: faults such as a use after free show only there. Last, the brief fuzz run. The time
# of each phase is printed as it ends and once more, as a table, at the end.
# Much of the tests' time is spent waiting (servers, time-outs, windows): the sanitizer build and
# then the fuzz build run beside the first test pass at the lowest CPU priority, so that they take
# the cores the tests leave idle and the tests keep theirs.
#   tools/test.sh [ctest arguments...]
# QUORENTIX_SANITIZE_BUILD=0 leaves the sanitizer build out (a quicker local run).
# QUORENTIX_TEST_TIME_FACTOR=N gives every test N times its time limit (a slow or loaded machine).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORENTIX_BUILD_DIR:-$here/build}"
sanitize_build="${QUORENTIX_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
with_sanitizers="${QUORENTIX_SANITIZE_BUILD:-1}"
# The cores this process may use (taskset, a container's CPU set), not those of the machine.
jobs="$(nproc)"

script_began="$(date +%s)"
phase_names=()
phase_seconds=()
phase_cpu=()
phase_results=()
phase_name=""
# The builds beside the tests (see below): the shell that runs them, the folder where each writes
# its line of the table, and their CPU seconds once that shell has ended.
beside_pid=""
beside_dir=""
beside_cpu=""
# CPU seconds of the builds beside the tests, once the kernel counts them as this shell's (when
# their shell has ended and been reaped): they are phases of their own, not of the phase then.
beside_cpu_ended() {
  if [ -n "$beside_cpu" ]; then
    echo "$beside_cpu"
  elif [ -n "$beside_pid" ] && [ ! -e "/proc/$beside_pid" ]; then
    cat "$beside_dir"/* 2>/dev/null | awk '{ s += $3 } END { print s + 0 }'
  else
    echo 0
  fi
}
# CPU seconds (user + system) of the finished child processes of this shell (or of the subshell
# that sets counted_pid to its own), which the compilers and tests of a phase are: with the wall
# time it tells what the phase would take on fewer cores. (Called as $(children_cpu), in a
# subshell of its own: hence the pid named beforehand.)
counted_pid=$$
children_cpu() {
  local stat ticks
  stat="$(cat /proc/$counted_pid/stat)"
  stat="${stat##*) }"
  read -r -a fields <<<"$stat"
  ticks="$(getconf CLK_TCK)"
  echo $(((fields[13] + fields[14]) / ticks - $(beside_cpu_ended)))
}
phase_start() {
  phase_name="$1"
  phase_began="$(date +%s)"
  phase_cpu_began="$(children_cpu)"
  echo "== $phase_name"
}
phase_end() {
  local result="${1:-ok}" took cpu
  took=$(($(date +%s) - phase_began))
  cpu=$(($(children_cpu) - phase_cpu_began))
  phase_names+=("$phase_name")
  phase_seconds+=("$took")
  phase_cpu+=("$cpu")
  phase_results+=("$result")
  printf '== %s: %dm%02ds, %d CPU s (%s)\n' "$phase_name" $((took / 60)) $((took % 60)) "$cpu" "$result"
  phase_name=""
}
# A build beside the tests writes "NAME SECONDS CPU RESULT" to a file of its own when it ends.
add_beside_phase() {
  local name seconds cpu result
  read -r name seconds cpu result <"$1" || return 0
  phase_names+=("${name//_/ }")
  phase_seconds+=("$seconds")
  phase_cpu+=("$cpu")
  phase_results+=("$result, beside the tests")
}
print_phases() {
  # A phase cut short by a failure is listed too, with the time it had run.
  [ -n "$phase_name" ] && phase_end "stopped"
  [ "${#phase_names[@]}" -gt 0 ] || return 0
  local total total_cpu=0 i
  echo
  printf '%-32s %10s %8s  %s\n' phase time "CPU s" result
  for i in "${!phase_names[@]}"; do
    printf '%-32s %7dm%02ds %8d  %s\n' "${phase_names[$i]}" $((phase_seconds[i] / 60)) $((phase_seconds[i] % 60)) \
      "${phase_cpu[$i]}" "${phase_results[$i]}"
    total_cpu=$((total_cpu + phase_cpu[i]))
  done
  # The builds beside the tests overlap other phases: the total is the time from start to end.
  total=$(($(date +%s) - script_began))
  printf '%-32s %7dm%02ds %8d  (%d cores, load %s at the end)\n' total $((total / 60)) $((total % 60)) \
    "$total_cpu" "$jobs" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# One X display for the programs the tests start without a display of their own; the test
# programs that draw start their own (keys and focus are not shared). Stopped at the end.
cleanup() {
  # Builds still running beside the tests (a failure ended the run) are a process group of their own.
  [ -n "$beside_pid" ] && [ -e "/proc/$beside_pid" ] && kill -TERM -- "-$beside_pid" 2>/dev/null || true
  [ -n "$beside_dir" ] && rm -rf "$beside_dir" || true
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${display_file:-}" ] && rm -f "$display_file" || true
  print_phases
}
trap cleanup EXIT
# Ended by a signal: the EXIT trap above still stops what runs beside and prints the table.
trap 'exit 130' INT
trap 'exit 143' TERM

phase_start setup
bash "$here/tools/setup.sh"
phase_end

# setup.sh installs ccache: a second run on the same machine compiles only what changed.
# The sanitizer build compiles the tests' objects with the normal build's flags: with paths taken
# relative to the checkout and the build folder left out of the key, the cache serves them there.
compiler_launcher=()
if command -v ccache >/dev/null 2>&1; then
  compiler_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
fi
# On two cores a test takes about twice as long as on eight while others run beside it: there,
# every time limit doubles unless QUORENTIX_TEST_TIME_FACTOR sets it.
if [ "$jobs" -le 2 ]; then default_factor=2; else default_factor=1; fi
factor="${QUORENTIX_TEST_TIME_FACTOR:-$default_factor}"
time_factor=(-DQUORENTIX_TEST_TIME_FACTOR="$factor")
# The sanitizers make a program two to three times slower: twice the limits there.
sanitizer_time_factor=(-DQUORENTIX_TEST_TIME_FACTOR="$((factor * 2))")

# Ninja for a new build folder: it starts the next compile as soon as one ends across all targets,
# where make walks them target by target. A folder made before keeps its generator.
generator_for() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }

# Line tables only (-g1): sanitizer reports and debuggers still name file and line, and the
# objects and programs are a fraction of the size that full debug information makes them.
phase_start build
cmake -S "$here" -B "$build" $(generator_for "$build") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  "${time_factor[@]}" "${compiler_launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
phase_end

# The brief fuzz run (a clang build of its own, then each target briefly) is a phase of its own
# when every test runs; with ctest arguments it runs with the tests, if they select it.
fuzz_apart=no
fuzz_test=fuzz_readers_brief
if [ "$#" -eq 0 ] && (cd "$build" && ctest -N -R "^${fuzz_test}\$" | grep -q "Total Tests: 1"); then
  fuzz_apart=yes
fi

# The same flags as the normal build: the instrumented folders add -O1 and the sanitizers to
# them (see CMakeLists.txt), everything else is the normal build's objects again (the compiler
# cache has them once the normal build is done). The tests that draw (the window tests, the QML
# component runner) and the kill tests do not run there, so they are not built either.
build_sanitizer_tree() {
  cmake -S "$here" -B "$sanitize_build" $(generator_for "$sanitize_build") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORENTIX_SANITIZE=ON \
    -DQUORENTIX_BUILD_GUI_TESTS=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    "${sanitizer_time_factor[@]}" "${compiler_launcher[@]}" >/dev/null &&
    cmake --build "$sanitize_build" -j "$jobs"
}
build_fuzz_tree() {
  QUORENTIX_FUZZ_BUILD_DIR="$build/fuzz" QUORENTIX_FUZZ_JOBS="$jobs" bash "$here/tools/fuzz.sh" --build-only
}

# The builds beside the tests: at the lowest priority, one after the other, each writing its log
# under the build folder and its line of the table to $beside_dir; a process group of their own,
# so that an early end of this script stops them all.
beside_build() {
  local name="$1" log="$2" began cpu_began result=ok
  shift 2
  began="$(date +%s)"
  cpu_began="$(children_cpu)"
  "$@" >"$log" 2>&1 || result=FAILED
  echo "$name $(($(date +%s) - began)) $(($(children_cpu) - cpu_began)) $result" >"$beside_dir/$name"
}
if [ "$with_sanitizers" != 0 ] || [ "$fuzz_apart" = yes ]; then
  beside_dir="$(mktemp -d)"
  set -m
  (
    set +e
    # The lowest priority for this subshell and all it starts; its own children are counted.
    renice -n 19 -p "$BASHPID" >/dev/null
    counted_pid=$BASHPID
    if [ "$with_sanitizers" != 0 ]; then
      beside_build sanitizer_build "$build/sanitizer-build.log" build_sanitizer_tree
    fi
    if [ "$fuzz_apart" = yes ]; then
      beside_build fuzz_build "$build/fuzz-build.log" build_fuzz_tree
    fi
  ) </dev/null &
  beside_pid=$!
  set +m
fi
# wait_beside NAME [LOG COMMAND...]: waits until the build NAME beside the tests has ended (or the
# builds beside them have stopped). With a COMMAND, a build that failed there runs again here, in
# the foreground, and shows its errors.
wait_beside() {
  local name="$1" result="" line
  shift
  while [ ! -s "$beside_dir/$name" ] && [ -e "/proc/$beside_pid" ]; do sleep 1; done
  if [ -s "$beside_dir/$name" ]; then
    read -r line <"$beside_dir/$name"
    result="${line##* }"
  fi
  if [ "$result" != ok ] && [ "$#" -gt 1 ]; then
    echo "The ${name//_/ } beside the tests did not succeed (log: $1); once more here:"
    "${@:2}"
  fi
}
# Waits for the end of the builds beside the tests and lists them as phases.
end_beside() {
  [ -n "$beside_pid" ] || return 0
  wait "$beside_pid" 2>/dev/null || true
  beside_cpu="$(cat "$beside_dir"/* 2>/dev/null | awk '{ s += $3 } END { print s + 0 }')"
  local f
  for f in sanitizer_build fuzz_build; do
    [ -s "$beside_dir/$f" ] && add_beside_phase "$beside_dir/$f"
  done
}

# Xvfb picks a free display number itself and writes it out once it accepts connections.
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do grep -q . "$display_file" && break; sleep 0.1; done
display=":$(tr -dc 0-9 <"$display_file")"
[ "$display" != ":" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY="$display"
openbox >/dev/null 2>&1 &
wm_pid=$!
"$build/tests/wait_for_window_manager" "$display"

# A failing test shows its whole output up to 4 MB, and beyond that its start and its end: the
# end says where it stopped (ctest keeps only the first 300 kB otherwise).
ctest_output=(--output-on-failure --test-output-size-failed 4194304 --test-output-truncation middle)

status=0
phase_start tests
if [ "$fuzz_apart" = yes ]; then
  (cd "$build" && ctest "${ctest_output[@]}" -j "$jobs" -E "^${fuzz_test}\$") || status=1
else
  (cd "$build" && ctest "${ctest_output[@]}" -j "$jobs" "$@") || status=1
fi
phase_end "$([ "$status" = 0 ] && echo ok || echo FAILED)"

if [ "$with_sanitizers" != 0 ]; then
  phase_start "waiting for the sanitizer build"
  wait_beside sanitizer_build "$build/sanitizer-build.log" build_sanitizer_tree
  phase_end
  echo "Tests under AddressSanitizer and UBSan (the tests that draw and the kill tests are left out)"
  # Leak reports would mostly name Qt's and fontconfig's process-lifetime caches; memory errors
  # and undefined behaviour end the program and fail its test. The kill tests preload a library
  # that counts the program's file changes and kills it at the Nth; under the sanitizer runtime
  # the counted steps are not those of the program alone, so the normal pass runs them.
  phase_start "sanitizer tests"
  sanitizer_status=0
  # ctest starts the longest tests first when it knows their times: those of the first pass, not
  # the fixed costs of a new build folder (a long test started last would run alone at the end).
  if [ -f "$build/Testing/Temporary/CTestCostData.txt" ] && [ ! -f "$sanitize_build/Testing/Temporary/CTestCostData.txt" ]; then
    mkdir -p "$sanitize_build/Testing/Temporary"
    cp "$build/Testing/Temporary/CTestCostData.txt" "$sanitize_build/Testing/Temporary/"
  fi
  (cd "$sanitize_build" &&
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest "${ctest_output[@]}" -j "$jobs" -E '_kill_test$|^crash_kill_' "$@") || sanitizer_status=1
  phase_end "$([ "$sanitizer_status" = 0 ] && echo ok || echo FAILED)"
  [ "$sanitizer_status" = 0 ] || status=1
fi

if [ "$fuzz_apart" = yes ]; then
  # A fuzz build that failed beside the tests fails the fuzz run below, which builds it again.
  phase_start "waiting for the fuzz build"
  wait_beside fuzz_build
  phase_end
fi
end_beside
if [ "$fuzz_apart" = yes ]; then
  phase_start fuzz
  fuzz_status=0
  (cd "$build" && ctest "${ctest_output[@]}" -R "^${fuzz_test}\$") || fuzz_status=1
  phase_end "$([ "$fuzz_status" = 0 ] && echo ok || echo FAILED)"
  [ "$fuzz_status" = 0 ] || status=1
fi
exit "$status"
