#!/usr/bin/env bash
# Ends every launcher of a demo run as Ctrl+C ends the first one:
#   stop_launchers.sh STATE_DIR
# The run's launchers are the processes running the install root's launcher (STATE_DIR/demo.env
# names the root) whose runtime folder is the run's (STATE_DIR/run): the first one and the one the
# updater starts after the launcher's self-update, which runs in a process group of its own and so
# is out of reach of Ctrl+C in the demo's terminal. Processes of other runs are left alone. An
# updater of the run still at work is left to finish first (up to 30 s), so that the launcher it
# starts ends as well. A launcher still there 5 s after SIGINT gets SIGKILL.
set -uo pipefail
state="${1:?usage: stop_launchers.sh STATE_DIR}"
[ -f "$state/demo.env" ] || exit 0
root="$(sed -n 's/^QUORENTIX_INSTALL_ROOT=//p' "$state/demo.env")"
[ -n "$root" ] || exit 0
# A process's program is named by its real path: the root may be reached through a link.
root="$(cd "$root" 2>/dev/null && pwd -P)" || exit 0
say() { echo "stop_launchers.sh: $*" >&2; }

# The run's processes running PROGRAM (a full path): those named after it whose file it is and
# whose runtime folder is the run's.
run_pids() {
  local d name comm exe
  # The kernel keeps the first 15 bytes of a program's name; read without a process per entry.
  name="${1##*/}"
  name="${name:0:15}"
  for d in /proc/[0-9]*; do
    { read -r comm <"$d/comm"; } 2>/dev/null || continue
    [ "$comm" = "$name" ] || continue
    exe="$(readlink "$d/exe" 2>/dev/null)" || continue
    [ "${exe% (deleted)}" = "$1" ] || continue
    { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -Fxq "XDG_RUNTIME_DIR=$state/run" || continue
    echo "${d#/proc/}"
  done
}

for ((i = 0; i < 60; i++)); do
  [ -z "$(run_pids "$root/updater.exe")$(run_pids "$root/updater.exe.new")" ] && break
  [ "$i" = 0 ] && say "waiting for the updater to finish"
  sleep 0.5
done

launcher="$root/launcher/launcher.exe"
pids="$(run_pids "$launcher")"
[ -n "$pids" ] || exit 0
say "ending the launcher ($(echo "$pids" | tr '\n' ' '))"
# shellcheck disable=SC2086
kill -INT $pids 2>/dev/null
for ((i = 0; i < 20; i++)); do
  [ -z "$(run_pids "$launcher")" ] && exit 0
  sleep 0.25
done
pids="$(run_pids "$launcher")"
# shellcheck disable=SC2086
[ -z "$pids" ] || kill -KILL $pids 2>/dev/null
exit 0
