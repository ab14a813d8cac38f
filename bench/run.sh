#!/usr/bin/env bash
# Benchmarks: each measure runs side by side with its reference tool in the same run (alternating,
# several runs, medians) and one table is printed: measure, project, reference, ratio
# (project / reference). Not part of the test command. --quick: fewer runs, smaller inputs.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
quick=0
[ "${1:-}" = "--quick" ] && quick=1
# BENCH_MEASURES="2 3" runs only those measures (default: all ten).
want() { [ -z "${BENCH_MEASURES:-}" ] || [[ " $BENCH_MEASURES " == *" $1 "* ]]; }

if [ "$quick" = 1 ]; then runs=3; files=200000; hash_mib=256; idle_s=20; else runs=7; files=200000; hash_mib=1024; idle_s=60; fi

work="$(mktemp -d /tmp/quorentix-bench.XXXXXX)"
xvfb_pid=""; wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# BENCH_BUILD_DIR names an existing build tree to reuse as it is configured (the bench programs
# are added to it); otherwise the script keeps a Release tree of its own.
if [ -n "${BENCH_BUILD_DIR:-}" ]; then
  echo "== building in $build" >&2
  cmake -S "$root" -B "$build" -DQUORENTIX_BUILD_BENCH=ON >/dev/null
else
  echo "== building (Release, $build)" >&2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORENTIX_BUILD_BENCH=ON -DQUORENTIX_BUILD_TESTS=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
fi
cmake --build "$build" -j3 --target bench_walk bench_sha256 bench_news_body bench_minimal_quick bench_map_watch fake_product launcher >/dev/null
launcher_bin="$build/stage/launcher/launcher.exe"

rows=()
add_row() { rows+=("$(printf '%-44s %14s %14s %8s' "$1" "$2" "$3" "$4")"); }
median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.6f\n", (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v p="$1" -v r="$2" 'BEGIN { if (r > 0) printf "%.2f", p / r; else print "-" }'; }
# Wall seconds of a command, output discarded.
seconds() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'; }

# -- 1. drive walk ---------------------------------------------------------------------------
if want 1; then
echo "== 1. walk over $files files" >&2
tree="$work/tree"
python3 - "$tree" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
# 10 files per folder, folders 3 levels deep (20 x 20 x 50), one installation at the bottom.
n = 0
for a in range(20):
    for b in range(20):
        for c in range(50):
            d = os.path.join(root, f"a{a}", f"b{b}", f"c{c}")
            os.makedirs(d, exist_ok=True)
            for f in range(10):
                if n >= files: break
                open(os.path.join(d, f"file{f}.dat"), "w").close(); n += 1
inst = os.path.join(root, "a7", "b3", "c9", "product")
os.makedirs(os.path.join(inst, "resources"), exist_ok=True)
open(os.path.join(inst, "vozurevozev.exe"), "w").close()
PY
find "$tree" -name vozurevozev.exe >/dev/null # warm the cache for both
: >"$work/walk.p"; : >"$work/walk.r"; : >"$work/files.p"; : >"$work/files.r"
for _ in $(seq "$runs"); do
  seconds "$build/bench/bench_walk" walk "$tree" >>"$work/walk.p"
  seconds find "$tree" -name vozurevozev.exe >>"$work/walk.r"
  seconds "$build/bench/bench_walk" files "$tree" >>"$work/files.p"
  seconds find "$tree" -name vozurevozev.exe >>"$work/files.r"
done
p=$(median <"$work/walk.p"); r=$(median <"$work/walk.r")
add_row "drive walk, $files files (s)" "$p" "$r" "$(ratio "$p" "$r")"
p=$(median <"$work/files.p"); r=$(median <"$work/files.r")
add_row "recursive file search, same tree (s)" "$p" "$r" "$(ratio "$p" "$r")"
rm -rf "$tree"
fi

# -- 4. SHA-256 ------------------------------------------------------------------------------
if want 4; then
echo "== 4. SHA-256 of $hash_mib MiB" >&2
head -c "$((hash_mib * 1024 * 1024))" /dev/urandom >"$work/blob"
: >"$work/sha.p"; : >"$work/sha.r"
for _ in $(seq "$runs"); do
  seconds "$build/bench/bench_sha256" "$work/blob" >>"$work/sha.p"
  seconds openssl dgst -sha256 "$work/blob" >>"$work/sha.r"
done
p=$(median <"$work/sha.p"); r=$(median <"$work/sha.r")
add_row "SHA-256 $hash_mib MiB (s) vs openssl dgst" "$p" "$r" "$(ratio "$p" "$r")"
rm -f "$work/blob"
fi

# -- 2, 3. window start, memory, idle (Xvfb + openbox) ---------------------------------------
display_file="$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do grep -q . "$display_file" && break; sleep 0.1; done
export DISPLAY=":$(tr -dc 0-9 <"$display_file")"
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# Both programs of a measure run on the same CPUs (BENCH_CPUS, default the last two), so that
# the other work of the machine disturbs them less and both alike.
ncpu=$(nproc)
cpus="${BENCH_CPUS:-$((ncpu > 2 ? ncpu - 2 : 0))-$((ncpu - 1))}"
pinned=(taskset -c "$cpus")

# A fresh user for each start, with the launcher's config inside the install root, so nothing of
# the real machine or the build tree is touched. The cache folder (Qt's and Mesa's shader caches)
# is kept across starts and shared by both programs: a user's second start finds it warm, and
# the reference must not run with a warm one while the launcher compiles every shader again.
# With an argument n (at most 3): n
# installed products (copies of the fake product with a supported version stamp) in the program
# folders, listed in installed.json as a previous run would have left them.
fresh_user() {
  local home="$work/home" n="${1:-0}"
  rm -rf "$home"; mkdir -p "$home"/{config,data,runtime,drive,programs,root/launcher/config} "$work/cache"
  chmod 700 "$home/runtime"
  lenv=(env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$work/cache"
    XDG_RUNTIME_DIR="$home/runtime" SystemDrive="$home/drive" ProgramFiles="$home/programs"
    QUORENTIX_INSTALL_ROOT="$home/root")
  [ "$n" -gt 0 ] || return 0
  python3 - "$home" "$n" "$build/stage/fake-product/vozurevozev.exe" <<'PY'
import json, os, sys
home, n, fake = sys.argv[1], int(sys.argv[2]), sys.argv[3]
binary = open(fake, "rb").read().replace(b"QUORENTIX_FILE_VERSION:1.0.0.1", b"QUORENTIX_FILE_VERSION:2.0.0.1", 1)
products = [("human", "QUORENTIX HUMAN KT"), ("dog", "QUORENTIX DOG ZEV"), ("horse", "QUORENTIX HORSE ZEV")][:n]
installs = []
for pid, folder in products:
    path = os.path.join(home, "programs", "QUORENTIX", folder)
    os.makedirs(os.path.join(path, "resources"), exist_ok=True)
    exe = os.path.join(path, "vozurevozev.exe")
    with open(exe, "wb") as f:
        f.write(binary)
    os.chmod(exe, 0o755)
    installs.append({"id": pid + "|" + path.lower(), "folder": folder, "path": path, "product": folder,
                     "productId": pid, "version": "2.0.0.1", "source": "quorentix-scan",
                     "lastSeenAt": "2026-01-01T00:00:00Z", "hasVozurevozev": True})
with open(os.path.join(home, "root", "launcher", "config", "installed.json"), "w") as f:
    json.dump({"schemaVersion": 1, "installs": installs}, f, indent=2)
PY
}
# Prints the wall clock (ns) of the first line holding $1, then drains the rest.
first_line_time() {
  local line
  while IFS= read -r line; do
    case "$line" in *"$1"*) date +%s%N; cat >/dev/null; return 0 ;; esac
  done
}
# The frame Qt's render loop reports first (its timing category, which both programs print:
# the minimal one on stderr, the launcher through its log on the console). On the first
# exposure the GUI thread waits until that frame has been rendered and swapped.
frame_rules="qt.scenegraph.time.renderloop=true"
frame_mark="Frame prepared"
# Starts a program; prints the seconds from start until its window was mapped (seen from outside
# by bench_map_watch), until its first frame, and its RSS (KiB) at 5 s. "-" where nothing came.
start_measure() {
  local t0 pid watch_pid mapped="$work/mapped" frame="$work/frame"
  : >"$mapped"; : >"$frame"
  "$build/bench/bench_map_watch" 30 >"$mapped" &
  watch_pid=$!
  for _ in $(seq 500); do grep -q ready "$mapped" && break; sleep 0.01; done
  t0=$(date +%s%N)
  QT_LOGGING_RULES="$frame_rules" "${pinned[@]}" "$@" > >(first_line_time "$frame_mark" >"$frame") 2>&1 &
  pid=$!
  wait "$watch_pid" || true
  sleep 5
  local rss; rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  local t_map t_frame
  t_map=$(sed -n 2p "$mapped"); t_frame=$(head -n1 "$frame")
  awk -v a="$t0" -v b="$t_map" -v c="$t_frame" -v m="$rss" \
    'BEGIN { printf "%s %s %d\n", (b == "" ? "-" : sprintf("%.4f", (b - a) / 1e9)), (c == "" ? "-" : sprintf("%.4f", (c - a) / 1e9)), m }'
}
if want 2; then
echo "== 2. window start and memory (CPUs $cpus)" >&2
# One untimed start of each fills the shader caches.
fresh_user
start_measure "${lenv[@]}" "$launcher_bin" >/dev/null
start_measure "${lenv[@]}" "$build/bench/bench_minimal_quick" >/dev/null
: >"$work/map.p"; : >"$work/map.r"; : >"$work/frame.p"; : >"$work/frame.r"; : >"$work/rss.p"; : >"$work/rss.r"
for _ in $(seq "$runs"); do
  fresh_user
  read -r t f m < <(start_measure "${lenv[@]}" "$launcher_bin")
  echo "$t" >>"$work/map.p"; echo "$f" >>"$work/frame.p"; echo "$m" >>"$work/rss.p"
  fresh_user
  read -r t f m < <(start_measure "${lenv[@]}" "$build/bench/bench_minimal_quick")
  echo "$t" >>"$work/map.r"; echo "$f" >>"$work/frame.r"; echo "$m" >>"$work/rss.r"
done
# Runs where a program gave no time ("-") are left out of its median.
med() { grep -v '^-$' "$1" | median; }
p=$(med "$work/map.p"); r=$(med "$work/map.r")
add_row "start to window mapped (s)" "$p" "$r" "$(ratio "$p" "$r")"
p=$(med "$work/frame.p"); r=$(med "$work/frame.r")
add_row "start to first frame (s)" "$p" "$r" "$(ratio "$p" "$r")"
p=$(med "$work/rss.p"); r=$(med "$work/rss.r")
add_row "resident memory at 5 s (KiB)" "$p" "$r" "$(ratio "$p" "$r")"
fi

# Wakeups (context switches of all threads) and CPU seconds over the idle window, after 5 s settling.
idle_measure() {
  local pid
  "${pinned[@]}" "$@" >/dev/null 2>&1 &
  pid=$!
  sleep 5
  snap() { cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s + 0}'; }
  cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  local w0 c0 w1 c1
  w0=$(snap); c0=$(cpu); sleep "$idle_s"; w1=$(snap); c1=$(cpu)
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  local hz; hz=$(getconf CLK_TCK)
  awk -v a="$w0" -v b="$w1" -v c="$c0" -v d="$c1" -v s="$idle_s" -v hz="$hz" \
    'BEGIN { printf "%.2f %.3f\n", (b - a) / s, (d - c) / hz }'
}
if want 3; then
echo "== 3. idle over $idle_s s" >&2
fresh_user
read -r wr cr < <(idle_measure "${lenv[@]}" "$build/bench/bench_minimal_quick")
for n in 0 3; do
  fresh_user "$n"
  read -r wp cp < <(idle_measure "${lenv[@]}" "$launcher_bin")
  add_row "idle wakeups per s, $n installations" "$wp" "$wr" "$(ratio "$wp" "$wr")"
  add_row "idle CPU s over $idle_s s, $n installations" "$cp" "$cr" "$(ratio "$cp" "$cr")"
done
fi

# -- 10. news bodies: cleaning stays linear and the shown body stays quick to lay out -----------
if want 10; then
echo "== 10. news body cleaning" >&2
python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
bodies = {
  "paragraphs-2m": "<p>Paragraph of a long news article with <b>some</b> markup.</p>" * 33000,
  "script-320k": "<script>" * 40000,
  "script-1280k": "<script>" * 160000,
  "div-deep": "<div>" * 100000 + "text",
  "attributes": "<p " + " ".join(f"a{i}=1" for i in range(60000)) + ">x",
}
for name, text in bodies.items():
    open(f"{w}/{name}.html", "w").write(text)
PY
for pair in "paragraphs-2m:2 MB of paragraphs" "script-320k:320 KB unclosed <script>" \
            "script-1280k:1.25 MB unclosed <script>" "div-deep:100000 unclosed <div>" \
            "attributes:60000 attributes in one tag"; do
  name="${pair%%:*}"; label="${pair#*:}"
  : >"$work/nb.p"; : >"$work/nb.r"
  for _ in $(seq "$runs"); do
    "$build/bench/bench_news_body" clean "$work/$name.html" 2>/dev/null >>"$work/nb.p"
    "$build/bench/bench_news_body" parse "$work/$name.html" 2>/dev/null >>"$work/nb.r"
  done
  p=$(median <"$work/nb.p"); r=$(median <"$work/nb.r")
  add_row "news body clean, $label (s) vs parse" "$p" "$r" "$(ratio "$p" "$r")"
done
: >"$work/nb.p"
for _ in $(seq "$runs"); do "$build/bench/bench_news_body" layout "$work/paragraphs-2m.html" 2>/dev/null >>"$work/nb.p"; done
p=$(median <"$work/nb.p")
add_row "news body 2 MB cleaned and laid out (s)" "$p" "-" "-"
fi

# -- 5-9. download, schema v3 update, launcher idle with a full catalogue, speed-probe bytes,
# updater start (update_measures.sh) --
cmake --build "$build" -j3 --target bench_download updater fake_product >/dev/null
# shellcheck source=bench/update_measures.sh
. "$root/bench/update_measures.sh"
if [ "$quick" = 1 ]; then dl_mib=256; v3_max=65536; idle_runs=1; else dl_mib=1024; v3_max=262144; idle_runs=3; fi
want 5 && measure_download "$dl_mib"
want 6 && measure_v3_update "$v3_max"
want 7 && measure_catalogue_idle "$idle_s"
want 8 && measure_v3_probe_bytes
want 9 && measure_updater_start

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "build: ${build_type:-default}; window and idle measures on CPUs $cpus"
printf '%-44s %14s %14s %8s\n' measure project reference ratio
printf '%s\n' "${rows[@]}"
