#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
#   tools/test.sh [ctest arguments...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORENTIX_BUILD_DIR:-$here/build}"
jobs="$(nproc)"

bash "$here/tools/setup.sh"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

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

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
