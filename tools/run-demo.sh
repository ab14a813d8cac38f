#!/usr/bin/env bash
# Sets up the machine, builds the launcher and the updater, lays out a demo install root in
# ./demo-root and starts the launcher on it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORENTIX_BUILD_DIR:-$here/build}"
root="${QUORENTIX_DEMO_ROOT:-$here/demo-root}"

bash "$here/tools/setup.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target launcher updater

# The install tree as it ships: launcher/launcher.exe with its own config folder, updater.exe and
# the shared config folder.
mkdir -p "$root/launcher/config" "$root/config"
cp -f "$build/stage/launcher/launcher.exe" "$root/launcher/launcher.exe"
cp -f "$build/stage/updater.exe" "$root/updater.exe"

export QUORENTIX_INSTALL_ROOT="$root"
exec "$root/launcher/launcher.exe" "$@"
