#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test. Then builds the tree a second time
# with AddressSanitizer and UBSan (build-sanitize/) and runs the tests there as well, except those
# that draw: faults such as a use after free show only there.
#   tools/test.sh [ctest arguments...]
# QUORENTIX_SANITIZE_BUILD=0 leaves the sanitizer build out (a quicker local run).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORENTIX_BUILD_DIR:-$here/build}"
sanitize_build="${QUORENTIX_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
with_sanitizers="${QUORENTIX_SANITIZE_BUILD:-1}"
jobs="$(nproc)"

bash "$here/tools/setup.sh"

# setup.sh installs ccache: a second run on the same machine compiles only what changed.
compiler_launcher=()
if command -v ccache >/dev/null 2>&1; then
  compiler_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler_launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
if [ "$with_sanitizers" != 0 ]; then
  # -O1 and line tables only compile faster than -O2 -g, and reports still name file and line.
  # The window tests do not run there, so they are not built either.
  cmake -S "$here" -B "$sanitize_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORENTIX_SANITIZE=ON \
    -DQUORENTIX_BUILD_GUI_TESTS=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    "${compiler_launcher[@]}" >/dev/null
  cmake --build "$sanitize_build" -j "$jobs"
fi

# One X display for the tests that draw, move windows or use the tray. Xvfb picks a free
# display number itself and writes it out once it accepts connections.
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${display_file:-}" ] && rm -f "$display_file" || true
}
trap cleanup EXIT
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

status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@") || status=1

if [ "$with_sanitizers" != 0 ]; then
  echo "Tests under AddressSanitizer and UBSan (the window tests and the kill tests are left out)"
  # Leak reports would mostly name Qt's and fontconfig's process-lifetime caches; memory errors
  # and undefined behaviour end the program and fail its test. The kill tests preload a library
  # that counts the program's file changes and kills it at the Nth; under the sanitizer runtime
  # the counted steps are not those of the program alone, so the normal pass runs them.
  (cd "$sanitize_build" &&
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --output-on-failure -j "$jobs" -E '_kill_test$|^crash_kill_' "$@") || status=1
fi
exit "$status"
