#!/usr/bin/env bash
# Ends a demo run and removes its state folder: the run's programs (stop_launchers.sh), its
# servers (stop_demo.sh), then the folder, which holds the release tree, the database and the
# private keys of the run's CAs:
#   end_demo.sh STATE_DIR
# Run by run-demo.sh's clean-up and by the owner's watcher (watch_owner.sh); safe to run twice.
# A publish_release.sh at work holds the state folder's lock while it writes the release tree:
# the marker demo.running goes first, so the publish reports that the demo ended instead of a
# release no server serves, and the servers stop and the folder goes only once it has let go.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
state="${1:?usage: end_demo.sh STATE_DIR}"
[ -d "$state" ] || exit 0
rm -f "$state/demo.running"
bash "$here/demo/stop_launchers.sh" "$state"
# A publish writes some 20 seconds; one that hangs does not keep the servers running.
if { exec 9<"$state"; } 2>/dev/null; then
  flock -w 45 9 || echo "end_demo.sh: a publish_release.sh still holds $state; ending the demo all the same" >&2
fi
bash "$here/demo/stop_demo.sh" "$state"
# A late writer may still add files while the folder goes: removed again until it is gone.
for _ in $(seq 40); do
  rm -rf "$state" 2>/dev/null
  [ -e "$state" ] || exit 0
  sleep 0.5
done
echo "end_demo.sh: $state could not be removed" >&2
exit 1
