#!/usr/bin/env bash
# Sets up the machine, builds the launcher and the updater, starts the demo update server (nginx)
# and news database (MariaDB) on this machine, points the demo install root (./demo-root) at them
# and opens the launcher. When the launcher ends, both servers are stopped.
#   QUORENTIX_BUILD_DIR   build folder (default ./build)
#   QUORENTIX_DEMO_ROOT   install root (default ./demo-root; kept between runs)
# The launcher runs with its home, configuration, data and cache folders, the system drive and the
# program folders it searches inside the install root (start_demo.sh names them in demo.env): it
# neither lists nor changes anything of the machine outside it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORENTIX_BUILD_DIR:-$here/build}"
root="${QUORENTIX_DEMO_ROOT:-$here/demo-root}"
# Once the terminal is closed or a pipe's reader (tee) is gone, a message cannot be written: the
# write fails, quietly.
say() { echo "run-demo.sh: $*" >&2 2>/dev/null; }

# nginx's configuration and the database's set-up take the state folder's path unquoted.
case "${TMPDIR:-/tmp}" in
*[[:space:]]*)
  say "TMPDIR (${TMPDIR}) holds a space or another blank, which the demo's servers cannot take in a path: set TMPDIR to a folder without one"
  exit 1
  ;;
esac

say "setting up the machine (tools/setup.sh)"
bash "$here/tools/setup.sh"
launcher_cmake=()
command -v ccache >/dev/null 2>&1 && launcher_cmake=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Ninja for a new build folder, as tools/test.sh makes it; a folder made before keeps its generator.
[ -f "$build/CMakeCache.txt" ] || launcher_cmake+=(-GNinja)
say "building the launcher, the updater and the demo product in $build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher_cmake[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target launcher updater fake_product

# The servers' files (release tree, CA, database) live only as long as this run.
state="$(mktemp -d "${TMPDIR:-/tmp}/quorentix-demo.XXXXXX")"

# The time an updater still at work once the launcher has gone is given to finish (as
# stop_launchers.sh reads it), and when that time ends, once it has begun.
updater_wait="${QUORENTIX_DEMO_UPDATER_WAIT:-30}"
[[ "$updater_wait" =~ ^[0-9]{1,6}$ ]] || updater_wait=30
updater_wait=$((10#$updater_wait))
grace_end=

cleanup() {
  # A second Ctrl+C while waiting for an updater or a launcher to end, or the second hang-up of a
  # closed terminal (one from the shell that ran this script, one when that shell ends), must not
  # cut the clean-up short (servers, the run's launchers and state left behind): they are ignored
  # here and in the steps below.
  trap '' INT TERM HUP
  # Nor may a message: once the terminal is closed, every write to it fails, and once the reader
  # of a pipe it writes to (run-demo.sh | tee log, tee ended by the same Ctrl+C) is gone, a write
  # would end it by SIGPIPE.
  trap '' PIPE
  set +e
  # Every program of the run (the launcher the updater started after a self-update, an updater,
  # a hung one too, and the products run in process groups of their own, out of reach of Ctrl+C
  # in this terminal), then the servers and the state folder.
  say "ending the run's programs, stopping the update server and the news database"
  # An updater that has had its grace below already is not given it a second time.
  local wait_s="$updater_wait"
  [ -z "$grace_end" ] || wait_s=$((grace_end > SECONDS ? grace_end - SECONDS : 0))
  QUORENTIX_DEMO_UPDATER_WAIT="$wait_s" bash "$here/tools/demo/end_demo.sh" "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap 'exit 129' HUP

# Should this script be killed outright, a watcher ends the run's programs, stops the servers and
# removes the state folder all the same (tools/demo/watch_owner.sh).
url="$(QUORENTIX_DEMO_OWNER_PID=$$ bash "$here/tools/demo/start_demo.sh" "$build" "$state" "$root")"
echo "Update server: $url (log: $state/update-server/access.log); install root: $root"
echo "Products offer their first release on stable; to publish the second there as an update:"
echo "  bash tools/demo/publish_release.sh $state B"

# The launcher's environment: this session's, with demo.env's values over it. demo.env moves the
# runtime folder into the run's state; the desktop's session bus and Wayland display, which may
# be found through the old one, are named in full first.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
fi
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
fi
launcher_env=()
while IFS= read -r line; do
  case "$line" in [A-Za-z_]*=*) launcher_env+=("$line") ;; esac
done <"$state/demo.env"
root_env() { sed -n "s/^$1=//p" "$state/demo.env"; }
root="$(root_env QUORENTIX_INSTALL_ROOT)" # as start_demo.sh resolved it
echo "The launcher's home: $(root_env HOME); its system drive: $(root_env SystemDrive)"

# Whether a launcher, or an updater, of the install root is still running (a self-update ends the
# launcher, runs the updater and starts the new launcher).
# A process's program is named by its real path: the root may be reached through a link.
real_root="$(cd "$root" && pwd -P)"
root_program_running() {
  local programs=("$@")
  { readlink /proc/[0-9]*/exe 2>/dev/null || true; } | sed 's/ (deleted)$//' |
    grep -Fx "${programs[@]/#/--regexp=$real_root/}" >/dev/null
}
launcher_running() { root_program_running launcher/launcher.exe; }
updater_running() { root_program_running updater.exe updater.exe.new; }

# Not exec: the trap stops the servers when the launcher ends, and the demo lasts as long as a
# launcher of the install root runs.
# Started in the background and waited for: a signal to this script alone (kill, a hang-up) runs
# its trap at once, where bash would defer it until a foreground child ends. The launcher stays in
# this script's process group, on the terminal's input, and takes Ctrl+C as a foreground program
# does (a background child of a script would ignore it).
say "starting the launcher"
status=0
( trap - INT QUIT; exec env "${launcher_env[@]}" "$root/launcher/launcher.exe" "$@" ) <&0 &
launcher_pid=$!
wait "$launcher_pid" || status=$?
# The demo lasts as long as a launcher of the install root runs: after the launcher's self-update
# the updater starts the new one. An updater left at work without a launcher ("Exit and keep
# downloading") may wait for good, for a product to be closed that only the launcher could close:
# it is given its time to finish, then the demo ends, that updater and the products with it.
while :; do
  if launcher_running; then
    grace_end=
  elif ! updater_running; then
    break
  elif [ -z "$grace_end" ]; then
    grace_end=$((SECONDS + updater_wait))
    say "the launcher has ended while an updater of the demo is at work: the demo goes on with the launcher a self-update starts, else it ends once the updater has finished, at the latest in ${updater_wait}s (an updater that waits for a product to be closed is ended then, and the products with it)"
  elif [ "$SECONDS" -ge "$grace_end" ]; then
    say "the updater has not finished within ${updater_wait}s: ending it, the products and the demo"
    break
  fi
  sleep 1
done
exit "$status"
