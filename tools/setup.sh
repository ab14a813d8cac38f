#!/usr/bin/env bash
# Installs everything the launcher, the updater and their tests need on Debian 12.
# Idempotent: does nothing (quietly) when all is already there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  # build
  cmake ninja-build g++ make pkg-config git ccache lld
  qt6-base-dev qt6-declarative-dev qt6-5compat-dev qt6-tools-dev qt6-svg-dev qt6-shadertools-dev
  libspdlog-dev libfmt-dev libcurl4-openssl-dev libssl-dev libzip-dev nlohmann-json3-dev libx11-dev
  libxml2-dev libgtest-dev libgmock-dev
  # run time
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qt5compat-graphicaleffects qml6-module-qtqml libqt6sql6-mysql libqt6svg6
  qt6-qpa-plugins fonts-inter
  # tests
  qml6-module-qttest xvfb xauth openbox desktop-file-utils x11-utils wmctrl trayer xdotool
  mariadb-server mariadb-client python3 openssl zip unzip nginx
  # the end-to-end test's window driver (tools/e2e): AT-SPI from Debian's python3, input events
  dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 xdotool
  # fuzz build (tools/fuzz.sh): clang with libFuzzer and the sanitizer run-times
  clang libclang-rt-dev
  # benchmarks (bench/run.sh): reference tools and CPU times of a run
  curl rsync time
)
# npm fetches the Rajdhani fonts; a machine that already has Node.js keeps its own npm.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # The packaged MariaDB server must not keep running system-wide: tests start their own.
  # Neither may the packaged nginx: the demo starts its own update server on a free port.
  if command -v systemctl >/dev/null 2>&1; then $sudo_cmd systemctl disable --now mariadb nginx >/dev/null 2>&1 || true; fi
fi

# Rajdhani (OFL) comes from the npm registry; the build embeds it.
fonts_dir="$here/third_party/fonts"
if [ ! -f "$fonts_dir/Rajdhani-Bold.ttf" ] || [ ! -f "$fonts_dir/Rajdhani-Medium.ttf" ]; then
  echo "setup: fetching Rajdhani fonts"
  tmp="$(mktemp -d)"
  # npm keeps its cache, its debug logs and its update-check stamp in ~/.npm unless told
  # otherwise: all of them stay in the temporary folder, removed below.
  (cd "$tmp" && npm_config_cache="$tmp/npm-cache" npm_config_logs_dir="$tmp/npm-cache/_logs" \
    npm_config_update_notifier=false npm pack --silent @expo-google-fonts/rajdhani >/dev/null 2>&1 && tar xzf ./*.tgz) || true
  mkdir -p "$fonts_dir"
  if [ -d "$tmp/package" ]; then
    find "$tmp/package" -name 'Rajdhani_700Bold.ttf' -exec cp {} "$fonts_dir/Rajdhani-Bold.ttf" \;
    find "$tmp/package" -name 'Rajdhani_500Medium.ttf' -exec cp {} "$fonts_dir/Rajdhani-Medium.ttf" \;
  fi
  rm -rf "$tmp"
  if [ ! -f "$fonts_dir/Rajdhani-Bold.ttf" ] || [ ! -f "$fonts_dir/Rajdhani-Medium.ttf" ]; then
    echo "setup: the Rajdhani fonts could not be fetched from the npm registry" >&2
    exit 1
  fi
fi
