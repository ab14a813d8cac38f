#!/usr/bin/env bash
# Ends a demo run once the process that owns it is gone, however it ended (a test killed at its
# time-out, a terminal closed, a script killed before or during its own clean-up): it ends the
# run's programs, stops its servers and then removes its state folder, which holds the release
# tree, the database and the private keys of the run's CAs (end_demo.sh):
#   watch_owner.sh OWNER_PID OWNER_START STATE_DIR
# OWNER_START is the owner's start time (field 22 of /proc/PID/stat): a pid used again by another
# process does not count as the owner. Started by start_demo.sh, detached from its output.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
owner="${1:?usage: watch_owner.sh OWNER_PID OWNER_START STATE_DIR}"
owner_start="${2:?owner start time}"
state="${3:?state dir}"

# The start time of PID, empty when no such process runs. The name in field 2 may hold spaces and
# parentheses, so the fields are counted after its last ")".
start_time_of() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  stat="${stat##*) }"
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

while [ "$(start_time_of "$owner")" = "$owner_start" ] && [ -d "$state" ]; do
  sleep 0.5
done
[ -d "$state" ] || exit 0
exec bash "$here/demo/end_demo.sh" "$state"
