#!/usr/bin/env bash
# Starts the demo's two servers and points an install root at them:
#   start_demo.sh BUILD_DIR STATE_DIR INSTALL_ROOT
# - the update server (update_server.sh: nginx over HTTPS on a free loopback port) serving a
#   release tree written by make_release_tree.py: "human" and "horse" as schema v3, "dog" as
#   schema v2, two releases each (stable names the first, test the second; publish_release.sh
#   publishes others); the launcher on "stable" at the built version and on "test" one build
#   number higher, packaged from the built launcher and updater;
# - the news database (start_news_db.sh) with the demo news rows (make_demo_seed.py).
# INSTALL_ROOT gets the staged launcher and updater (when not there yet), the update server's
# addresses and CA in config/updater.config.json and the news database account in
# launcher/config/settings.json; other keys of both files are kept. STATE_DIR/demo.env holds the
# environment the launcher needs (QUORENTIX_INSTALL_ROOT, QUORENTIX_CA_FILE) and the one that keeps
# it inside INSTALL_ROOT: a home folder with its configuration, data and cache folders (start at
# login, desktop and menu entries), the system drive, program and public folders it searches for
# installations and the system data folders whose menus it reads, all below INSTALL_ROOT; its
# runtime and temporary folders in STATE_DIR. One NAME=value a line, read as text, not by a shell
# ("ProgramFiles(x86)" is no shell name). Progress goes to standard error, the server address to
# standard output.
# stop_demo.sh STATE_DIR stops both servers again; it is also run here when a step fails, and by a
# watcher once the process QUORENTIX_DEMO_OWNER_PID names is gone.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: start_demo.sh BUILD_DIR STATE_DIR INSTALL_ROOT}" && pwd)"
state="${2:?state dir}"
root="${3:?install root}"
mkdir -p "$state" "$root"
state="$(cd "$state" && pwd)"
root="$(cd "$root" && pwd)"

trap 'bash "$here/demo/stop_demo.sh" "$state"' ERR

launcher_exe="$build/stage/launcher/launcher.exe"
updater_exe="$build/stage/updater.exe"
fake_product="$(find "$build/stage/fake-product" -maxdepth 1 -type f -perm -u+x | head -n 1)"
for f in "$launcher_exe" "$updater_exe" "$fake_product"; do
  [ -n "$f" ] && [ -x "$f" ] || { echo "start_demo.sh: build the launcher, updater and fake_product first" >&2; exit 1; }
done

# The launcher on the test channel is one build above the one built here, no longer than it, so
# the version stamp fits.
built_version="$(sed -n 's/^project(Quorentix VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")"
test_version="$(python3 "$here/release-tree/next_version.py" "$built_version")"

# The owner (QUORENTIX_DEMO_OWNER_PID, e.g. a test or run-demo.sh) may end without stopping the
# servers (killed at a time-out): a detached watcher ends the run's programs, stops the servers and
# removes STATE_DIR once it is gone. A test program
# stops what it started when it ends (QUORENTIX_TEST_PROGRAM names its processes): the watcher is
# left out of those, since it has to outlive the owner to stop nginx, whose environment the
# stopping cannot read.
if [ -n "${QUORENTIX_DEMO_OWNER_PID:-}" ]; then
  owner_stat="$(cat "/proc/$QUORENTIX_DEMO_OWNER_PID/stat")"
  owner_stat="${owner_stat##*) }"
  # shellcheck disable=SC2086
  owner_start="$(set -- $owner_stat; echo "${20}")"
  env -u QUORENTIX_TEST_PROGRAM setsid bash "$here/demo/watch_owner.sh" "$QUORENTIX_DEMO_OWNER_PID" "$owner_start" "$state" \
    </dev/null >/dev/null 2>&1 &
  echo "$!" >"$state/watcher.pid"
fi

# The served folder is a link to the current tree (publish_release.sh swaps it). Stable starts
# with the first release of each schema v3 product and test with the second: an installed first
# release is updated by a switch to test, or on stable once the second is published there.
say() { echo "start_demo.sh: $*" >&2; }

mkdir -p "$state/www.0"
ln -sfn www.0 "$state/www"
say "starting the update server (nginx, a CA made for this run)"
url="$(bash "$here/demo/update_server.sh" start "$state/www" "$state/update-server")"
# Product versions the launcher supports (it leaves installations below 1.5 out of its list); the
# news announce the second.
second_version=1.5.0.2
tree_args=(--base-url "$url" --fake-product "$fake_product" --launcher "$launcher_exe" --updater "$updater_exe"
  --launcher-version "$built_version" --launcher-channel-versions "test=$test_version" --more-v3 horse
  --versions "1.5.0.1,$second_version" --product-behaviour run_ms=forever)
declare -p tree_args >"$state/release-tree.args"
say "writing the release tree (human and horse as schema v3, dog as schema v2, the launcher)"
python3 "$here/release-tree/make_release_tree.py" --out "$state/www.0" "${tree_args[@]}" --latest stable=A,test=B >/dev/null
ca="$state/update-server/ca.pem"

say "starting the news database (MariaDB)"
python3 "$here/news-db/make_demo_seed.py" "$state/news-seed.sql" "$second_version"
bash "$here/news-db/start_news_db.sh" "$state/news-db" "$state/news-seed.sql" >/dev/null
# shellcheck disable=SC1091
. "$state/news-db/connection.env"

# The install tree as it ships: launcher/launcher.exe with its own config folder, updater.exe and
# the shared config folder. An earlier demo's copies are kept: they may have updated themselves.
mkdir -p "$root/launcher/config" "$root/config"
[ -x "$root/launcher/launcher.exe" ] || cp "$launcher_exe" "$root/launcher/launcher.exe"
[ -x "$root/updater.exe" ] || cp "$updater_exe" "$root/updater.exe"

NEWS_DB_HOST="$NEWS_DB_HOST" NEWS_DB_PORT="$NEWS_DB_PORT" NEWS_DB_USER="$NEWS_DB_USER" \
NEWS_DB_PASSWORD="$NEWS_DB_PASSWORD" NEWS_DB_CA="$NEWS_DB_CA" UPDATE_URL="$url" UPDATE_CA="$ca" \
python3 - "$root" <<'PY'
import json, os, sys
root = sys.argv[1]
env = os.environ

def merge(path, values):
    doc = {}
    if os.path.exists(path):
        try:
            with open(path, encoding="utf-8") as f:
                doc = json.load(f)
        except ValueError:
            doc = {}
        if not isinstance(doc, dict):
            doc = {}
    doc.update(values)
    tmp = path + ".writing"
    # The settings hold the news account's password: readable by the owner only.
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=4, ensure_ascii=False)
        f.write("\n")
    os.replace(tmp, path)

base = env["UPDATE_URL"]
merge(os.path.join(root, "config", "updater.config.json"), {
    "indexUrl": base + "/index.json", "catalogUrl": base + "/catalog.json",
    "manifestUrl": base + "/launcher/stable/manifest.json", "caFile": env["UPDATE_CA"]})
merge(os.path.join(root, "launcher", "config", "settings.json"), {"newsDatabase": {
    "host": env["NEWS_DB_HOST"], "port": int(env["NEWS_DB_PORT"]), "user": env["NEWS_DB_USER"],
    "password": env["NEWS_DB_PASSWORD"], "caFile": env["NEWS_DB_CA"]}})
PY

# The launcher's own world: nothing it writes or searches lies outside the install root (or,
# for its socket and temporary files, the state folder that goes with the run).
home="$root/home"
system="$root/system"
mkdir -p "$home" "$system/programs" "$system/programs-x86" "$system/public" "$system/share"
mkdir -p -m 700 "$state/run" "$state/tmp"
umask 077
cat >"$state/demo.env" <<ENV
QUORENTIX_INSTALL_ROOT=$root
QUORENTIX_CA_FILE=$ca
QUORENTIX_DEMO_URL=$url
HOME=$home
XDG_CONFIG_HOME=$home/.config
XDG_DATA_HOME=$home/.local/share
XDG_CACHE_HOME=$home/.cache
XDG_DATA_DIRS=$system/share
XDG_RUNTIME_DIR=$state/run
TMPDIR=$state/tmp
SystemDrive=$root
ProgramFiles=$system/programs
ProgramFiles(x86)=$system/programs-x86
PUBLIC=$system/public
ENV
# The demo runs: publish_release.sh publishes only while this marker is there (end_demo.sh).
: >"$state/demo.running"
echo "$url"
