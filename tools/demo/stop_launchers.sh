#!/usr/bin/env bash
# Ends every program of a demo run as Ctrl+C ends the first launcher:
#   stop_launchers.sh STATE_DIR
# The run's programs are the processes running a program inside the install root (STATE_DIR/demo.env
# names the root) whose runtime folder is the run's (STATE_DIR/run): the first launcher, the updater
# it started, the launcher the updater starts after the launcher's self-update and the products
# started from the launcher. All but the first launcher may run in a process group of their own, out
# of reach of Ctrl+C in the demo's terminal. Processes of other runs are left alone.
# An updater of the run still at work is given QUORENTIX_DEMO_UPDATER_WAIT seconds (default 30) to
# finish, so that the launcher it starts is ended with the rest; one still at work then (hung) is
# ended too. Launchers get SIGINT, the other programs SIGTERM; what is still there 5 s later gets
# SIGKILL. A program started meanwhile (the updater's relaunch) is met by the next round.
set -uo pipefail
state="${1:?usage: stop_launchers.sh STATE_DIR}"
[ -f "$state/demo.env" ] || exit 0
# Named as start_demo.sh named it in the programs' runtime folder: the name given here may be
# spelled otherwise ("/tmp//quorentix-demo.X" from a TMPDIR that ends in a slash, or relative).
state="$(CDPATH='' cd -- "$state" && pwd)" || exit 0
root="$(sed -n 's/^QUORENTIX_INSTALL_ROOT=//p' "$state/demo.env")"
[ -n "$root" ] || exit 0
# A process's program is named by its real path: the root may be reached through a link.
root="$(cd "$root" 2>/dev/null && pwd -P)" || exit 0
[ "$root" != / ] || exit 0
wait_s="${QUORENTIX_DEMO_UPDATER_WAIT:-30}"
[[ "$wait_s" =~ ^[0-9]{1,6}$ ]] || wait_s=30
# "08" is 8 seconds, not a bad octal number that ends the script before it has ended anything.
wait_s=$((10#$wait_s))
say() { echo "stop_launchers.sh: $*" >&2; }
launcher="$root/launcher/launcher.exe"

# The start time of a running process (not a zombie) in REPLY, in clock ticks after boot. A pid
# freed by an ended program may be given to another, of the user's, which has another start time:
# a process is known by both, and a signal goes only to a pid whose start time is still its own.
start_of() {
  local line=
  local -a f
  REPLY=
  # Read whole: a program's name may hold a line break.
  { IFS= read -r -d '' line <"/proc/$1/stat"; } 2>/dev/null
  [ -n "$line" ] || return 1
  read -ra f <<<"${line##*) }"
  [ "${f[0]:-Z}" != Z ] || return 1
  REPLY="${f[19]:-}"
}

# Whether the process in this folder of /proc runs with the run's runtime folder: the first
# XDG_RUNTIME_DIR of its environment (the one it uses), read entry by entry, so that a value
# holding a line break that looks like the run's entry does not pass.
in_run() {
  local var
  while IFS= read -r -d '' var; do
    case "$var" in XDG_RUNTIME_DIR=*) [ "$var" = "XDG_RUNTIME_DIR=$state/run" ]; return ;; esac
  done <"$1/environ"
  return 1
} 2>/dev/null

# The run's processes: "PID<TAB>START<TAB>PROGRAM" for each process running a program inside the
# root whose runtime folder is the run's. One listing of every process's program (no process per
# entry); the environment is read only of those inside the root.
run_processes() {
  local d exe
  while IFS=$'\t' read -r d exe; do
    exe="${exe% (deleted)}"
    case "$exe" in "$root"/*) ;; *) continue ;; esac
    in_run "$d" || continue
    start_of "${d#/proc/}" || continue
    printf '%s\t%s\t%s\n' "${d#/proc/}" "$REPLY" "$exe"
  done < <(find /proc/[0-9]*/exe -maxdepth 0 -printf '%h\t%l\n' 2>/dev/null | grep -F -- $'\t'"$root/")
}

updaters_running() {
  run_processes | cut -f3 | grep -Fx -e "$root/updater.exe" -e "$root/updater.exe.new" >/dev/null
}

# Those of these "PID:START" processes that still run, in REPLY_PIDS.
still_running() {
  local p
  REPLY_PIDS=()
  for p in "$@"; do
    start_of "${p%%:*}" && [ "$REPLY" = "${p#*:}" ] && REPLY_PIDS+=("${p%%:*}")
  done
  return 0
}

# Whether every one of these "PID:START" processes has ended (a zombie has) within SECONDS; no
# process is started per check, so that a loaded machine only slows the sleeps.
ended_within() {
  local limit="$1"
  shift
  local end=$((SECONDS + limit))
  while :; do
    still_running "$@"
    [ "${#REPLY_PIDS[@]}" = 0 ] && return 0
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.25
  done
}

end=$((SECONDS + wait_s))
while updaters_running && [ "$SECONDS" -lt "$end" ]; do
  [ -n "${told:-}" ] || { say "waiting up to ${wait_s}s for the updater to finish"; told=1; }
  sleep 0.5
done

for ((round = 0; round < 3; round++)); do
  list="$(run_processes)"
  [ -n "$list" ] || exit 0
  launchers=() others=() all=()
  while IFS=$'\t' read -r pid start exe; do
    all+=("$pid:$start")
    if [ "$exe" = "$launcher" ]; then launchers+=("$pid"); else others+=("$pid"); fi
  done <<<"$list"
  [ "${#launchers[@]}" = 0 ] || { say "ending the launcher (${launchers[*]})"; kill -INT "${launchers[@]}" 2>/dev/null; }
  [ "${#others[@]}" = 0 ] || { say "ending the run's other programs (${others[*]})"; kill -TERM "${others[@]}" 2>/dev/null; }
  ended_within 5 "${all[@]}" && continue
  still_running "${all[@]}"
  say "killing what did not end within 5 s (${REPLY_PIDS[*]})"
  [ "${#REPLY_PIDS[@]}" = 0 ] || kill -KILL "${REPLY_PIDS[@]}" 2>/dev/null
  ended_within 5 "${all[@]}"
done
left="$(run_processes | cut -f1 | tr '\n' ' ')"
[ -z "$left" ] || say "programs of the run still running: $left"
exit 0
