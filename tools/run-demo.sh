#!/usr/bin/env bash
# Sets up the machine, builds the launcher and the updater, starts the demo update server (nginx)
# and news database (MariaDB) on this machine, points the demo install root (./demo-root) at them
# and opens the launcher. When the launcher ends, both servers are stopped.
#   QUORENTIX_BUILD_DIR   build folder (default ./build)
#   QUORENTIX_DEMO_ROOT   install root (default ./demo-root; kept between runs)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORENTIX_BUILD_DIR:-$here/build}"
root="${QUORENTIX_DEMO_ROOT:-$here/demo-root}"

bash "$here/tools/setup.sh"
launcher_cmake=()
command -v ccache >/dev/null 2>&1 && launcher_cmake=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Ninja for a new build folder, as tools/test.sh makes it; a folder made before keeps its generator.
[ -f "$build/CMakeCache.txt" ] || launcher_cmake+=(-GNinja)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher_cmake[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target launcher updater fake_product

# The servers' files (release tree, CA, database) live only as long as this run.
state="$(mktemp -d "${TMPDIR:-/tmp}/quorentix-demo.XXXXXX")"
cleanup() {
  bash "$here/tools/demo/stop_demo.sh" "$state"
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Should this script be killed outright, the servers stop with it all the same.
url="$(QUORENTIX_DEMO_OWNER_PID=$$ bash "$here/tools/demo/start_demo.sh" "$build" "$state" "$root")"
echo "Update server: $url (log: $state/update-server/access.log); install root: $root"
echo "Products offer their first release on stable; to publish the second there as an update:"
echo "  bash tools/demo/publish_release.sh $state B"
set -a
# shellcheck disable=SC1091
. "$state/demo.env"
set +a
# Whether a launcher or updater of the install root is still running (a self-update ends the
# launcher, runs the updater and starts the new launcher).
root_program_running() {
  { readlink /proc/[0-9]*/exe 2>/dev/null || true; } | sed 's/ (deleted)$//' |
    grep -Fx -e "$root/launcher/launcher.exe" -e "$root/updater.exe" -e "$root/updater.exe.new" >/dev/null
}

# Not exec: the trap stops the servers when the launcher ends, and the demo lasts as long as a
# launcher of the install root runs.
status=0
"$root/launcher/launcher.exe" "$@" || status=$?
while root_program_running; do sleep 1; done
exit "$status"
