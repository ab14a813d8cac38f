#!/usr/bin/env bash
# Publishes other product releases on the running demo update server:
#   publish_release.sh STATE_DIR LATEST
# LATEST names the release each channel's latest.json points at, as make_release_tree.py --latest
# takes it: "A", "B" or per channel "stable=A,test=B". start_demo.sh publishes "stable=A,test=B";
# "publish_release.sh STATE_DIR B" then brings the second release to stable, and an installed
# first release sees its update.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
state="${1:?usage: publish_release.sh STATE_DIR LATEST}"
latest="${2:?latest release: A, B or channel=release,...}"
args_file="$state/release-tree.args"
[ -f "$args_file" ] || { echo "publish_release.sh: $state holds no demo started by start_demo.sh" >&2; exit 1; }
# shellcheck disable=SC1090
. "$args_file"

# The demo's end (end_demo.sh) removes the marker demo.running first, then takes the state
# folder's lock before it stops the servers and removes the folder: under the lock, a demo that
# still runs has its marker and its update server.
demo_running() {
  local pid
  [ -f "$state/demo.running" ] || return 1
  pid="$(cat "$state/update-server/nginx.pid" 2>/dev/null)" || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null
}
ended() {
  echo "publish_release.sh: the demo of $state has ended (its update server is stopped): $1" >&2
  exit 1
}
{ exec 9<"$state"; } 2>/dev/null || ended "nothing was published"
flock 9
demo_running || ended "nothing was published"

# The served folder "www" is a link to the tree of the day; the link is replaced in one rename, so
# the server never serves half a tree.
current="$(readlink "$state/www")"
next="www.$(date +%s%N)"
echo "publish_release.sh: writing the release tree with latest $latest (every package again: some 20 seconds)" >&2
python3 "$here/release-tree/make_release_tree.py" --out "$state/$next" "${tree_args[@]}" --latest "$latest" >/dev/null
demo_running || { rm -rf "${state:?}/$next"; ended "the release tree written is not served"; }
ln -s "$next" "$state/www.link"
mv -T "$state/www.link" "$state/www"
case "$current" in www.[0-9]*) rm -rf "${state:?}/$current" ;; esac
echo "publish_release.sh: the update server now serves latest $latest" >&2
