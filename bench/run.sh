#!/usr/bin/env bash
# Benchmarks: each measure runs side by side with its reference in the same run (alternated,
# several runs) and one table is printed: measure, project median [min, max], reference median
# [min, max], ratio (project / reference), the target where there is one and whether it is met.
# Not part of the test command. Knobs (environment):
#   --quick or BENCH_QUICK=1  3 runs, smaller inputs, 20 s idle spans, no 50,000-file update row
#                             (about ten minutes with BENCH_MEASURES="2 3 9 11 12")
#   BENCH_RUNS=n              runs of every alternated measure (default 7, quick 3)
#   BENCH_MEASURES="2 11"     only those measures (default: all):
#                               1 drive walk            2 launcher start vs references
#                               3 idle, 0/10 installs   4 SHA-256
#                               5 download              6 v3 update, 2,000 files
#                               7 idle with a catalogue 8 speed-probe bytes
#                               9 updater start         10 news bodies
#                               11 v3 update at 100..50,000 files, fresh install, peak memory
#                               12 launcher growth with 0, 3 and 30 installations
#   BENCH_CPUS=list           CPUs (taskset list) every measured program and its reference run
#                             on; must lie within this script's affinity mask (default: the
#                             last two CPUs of that mask)
#   BENCH_IDLE_S=s            idle span (default 60, quick 20)
#   BENCH_V3_SCALES="100 1000"  file counts of measure 11 (default 100 1000 10000 50000; quick
#                             leaves out 50000)
#   BENCH_DISPLAY=n           X display number for the private Xvfb (default: the first free)
#   BENCH_BUILD_DIR=dir       reuse that build tree as configured (default: own Release tree)
#   BENCH_UPDATER_BEFORE=exe  an earlier updater.exe for the reference column of measure 9
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
quick="${BENCH_QUICK:-0}"
[ "${1:-}" = "--quick" ] && quick=1
want() { [ -z "${BENCH_MEASURES:-}" ] || [[ " $BENCH_MEASURES " == *" $1 "* ]]; }

if [ "$quick" = 1 ]; then runs=3; files=200000; hash_mib=256; idle_s=20; else runs=7; files=200000; hash_mib=1024; idle_s=60; fi
runs="${BENCH_RUNS:-$runs}"
idle_s="${BENCH_IDLE_S:-$idle_s}"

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
cmake --build "$build" -j3 --target bench_walk bench_sha256 bench_news_body bench_minimal_quick bench_map_watch \
  bench_same_module_reference bench_download fake_product launcher updater >/dev/null
launcher_bin="$build/stage/launcher/launcher.exe"

rows=()
row_format='%-50s %10s %-21s %10s %-21s %7s %8s %4s'
median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.6f\n", (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v p="$1" -v r="$2" 'BEGIN { if (p != "-" && r != "-" && r > 0) printf "%.2f", p / r; else print "-" }'; }
# "median min max" of a file of numbers, lines "-" (a run that gave nothing) left out; "- - -"
# when none is left.
stats() {
  { grep -v '^-$' "$1" 2>/dev/null || true; } | sort -g | awk 'NF { a[++n] = $1 }
    END { if (!n) { print "- - -"; exit }
          m = (n % 2) ? a[(n + 1) / 2] : sprintf("%.4f", (a[n / 2] + a[n / 2 + 1]) / 2); print m, a[1], a[n] }'
}
# "yes"/"no": whether VALUE meets TARGET ("<= 1.5"); "" without a target, "-" without a value.
meets() {
  [ -n "$1" ] || { echo ""; return; }
  awk -v t="$1" -v v="$2" 'BEGIN { if (v == "-" || v == "") { print "-"; exit }
    split(t, a, " "); ok = (a[1] == "<=") ? (v + 0 <= a[2] + 0) : (v + 0 >= a[2] + 0); print ok ? "yes" : "no" }'
}
# add_row LABEL PROJECT REFERENCE RATIO [TARGET]: single values. The target applies to the ratio,
# or to the project's value when the row has no ratio.
add_row() { add_row_full "$1" "$2" "" "$3" "" "$4" "${5:-}"; }
add_row_full() {
  local checked="$6"; [ "$6" = "-" ] && checked="$2"
  rows+=("$(printf "$row_format" "$1" "$2" "$3" "$4" "$5" "$6" "${7:-}" "$(meets "${7:-}" "$checked")")")
}
# add_row_files LABEL PROJECT_FILE REFERENCE_FILE [TARGET]: medians with [min, max] of the runs;
# REFERENCE_FILE "-" for a row without a reference.
add_row_files() {
  local pm plo phi rm=- rlo rhi prange rrange=""
  read -r pm plo phi < <(stats "$2")
  prange="[$plo, $phi]"; [ "$pm" = "-" ] && prange=""
  if [ "$3" != "-" ]; then
    read -r rm rlo rhi < <(stats "$3")
    rrange="[$rlo, $rhi]"; [ "$rm" = "-" ] && rrange=""
  fi
  add_row_full "$1" "$pm" "$prange" "$rm" "$rrange" "$(ratio "$pm" "$rm")" "${4:-}"
}
# Wall seconds of a command, output discarded.
seconds() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'; }

# Every measured program and its reference run on the same CPUs (BENCH_CPUS, default the last two
# of this process's affinity mask), so that the other work of the machine disturbs them less and
# both alike. Under taskset only CPUs inside the mask can be used.
expand_cpus() {
  tr ',' '\n' <<<"$1" | awk -F- 'NF == 1 && $1 != "" { print $1 } NF == 2 { for (i = $1; i <= $2; i++) print i }'
}
allowed_list=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
mapfile -t allowed < <(expand_cpus "$allowed_list")
if [ -n "${BENCH_CPUS:-}" ]; then
  for c in $(expand_cpus "$BENCH_CPUS"); do
    [[ " ${allowed[*]} " == *" $c "* ]] || { echo "BENCH_CPUS=$BENCH_CPUS: CPU $c is outside the allowed CPUs $allowed_list" >&2; exit 2; }
  done
  cpus="$BENCH_CPUS"
elif [ "${#allowed[@]}" -ge 2 ]; then
  cpus="${allowed[-2]},${allowed[-1]}"
else
  cpus="${allowed[0]}"
fi
pinned=(taskset -c "$cpus")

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
add_row_files "drive walk, $files files (s)" "$work/walk.p" "$work/walk.r"
add_row_files "recursive file search, same tree (s)" "$work/files.p" "$work/files.r"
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
add_row_files "SHA-256 $hash_mib MiB (s) vs openssl dgst" "$work/sha.p" "$work/sha.r"
rm -f "$work/blob"
fi

# -- 2, 3, 12. window start, memory, idle (Xvfb + openbox) -----------------------------------
if want 2 || want 3 || want 7 || want 9 || want 12; then
display_file="$work/display"
if [ -n "${BENCH_DISPLAY:-}" ]; then
  Xvfb ":$BENCH_DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X$BENCH_DISPLAY" ] && break; sleep 0.1; done
  export DISPLAY=":$BENCH_DISPLAY"
else
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do grep -q . "$display_file" && break; sleep 0.1; done
  export DISPLAY=":$(tr -dc 0-9 <"$display_file")"
fi
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1
fi

launcher_ref="$build/bench/bench_same_module_reference"
minimal_ref="$build/bench/bench_minimal_quick"

# A fresh user for each start (folder $2, default $work/home), with the launcher's config inside
# the install root, so nothing of the real machine or the build tree is touched. The cache folder
# (Qt's and Mesa's shader caches) is kept across starts and shared by all programs: a user's
# second start finds it warm, and a reference must not run with a warm one while the launcher
# compiles every shader again. With an argument n: n installed products (copies of the fake
# product with a supported version stamp), listed in installed.json as a previous run would have
# left them; the first three in the program folders the launcher's scan knows, the rest in
# folders of their own.
fresh_user() {
  local n="${1:-0}" home="${2:-$work/home}"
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
products = [("human", "QUORENTIX HUMAN KT"), ("dog", "QUORENTIX DOG ZEV"), ("horse", "QUORENTIX HORSE ZEV")]
installs = []
for i in range(n):
    pid, folder = products[i % 3]
    if i < 3:
        path, source = os.path.join(home, "programs", "QUORENTIX", folder), "quorentix-scan"
    else:
        # A folder of the product's own name, one per copy: discovery takes the product from
        # the folder's name, so "human-03" would be found as an unknown product.
        path, source = os.path.join(home, "installs", "%02d" % i, folder), "bench"
    os.makedirs(os.path.join(path, "resources"), exist_ok=True)
    exe = os.path.join(path, "vozurevozev.exe")
    with open(exe, "wb") as f:
        f.write(binary)
    os.chmod(exe, 0o755)
    installs.append({"id": pid + "|" + path.lower(), "folder": folder, "path": path, "product": folder,
                     "productId": pid, "version": "2.0.0.1", "source": source,
                     "lastSeenAt": "2026-01-01T00:00:00Z", "hasVozurevozev": True})
with open(os.path.join(home, "root", "launcher", "config", "installed.json"), "w") as f:
    json.dump({"schemaVersion": 1, "installs": installs}, f, indent=2)
PY
}
# Installations the launcher of a fresh user kept in its registry (it drops what it finds unfit).
kept_installs() {
  python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["installs"]))' \
    "${1:-$work/home}/root/launcher/config/installed.json" 2>/dev/null || echo 0
}
# Prints the wall clock (ns) of the first line holding $1, then drains the rest.
first_line_time() {
  local line
  while IFS= read -r line; do
    case "$line" in *"$1"*) date +%s%N; cat >/dev/null; return 0 ;; esac
  done
}
# The frame Qt's render loop reports first (its timing category, which all programs print: the
# references on stderr, the launcher through its log on the console). On the first exposure the
# GUI thread waits until that frame has been rendered and swapped.
frame_rules="qt.scenegraph.time.renderloop=true"
frame_mark="Frame prepared"
hz=$(getconf CLK_TCK)
# Starts a program; prints the seconds from start until its window was mapped (seen from outside
# by bench_map_watch), until its first frame, its RSS (MB) 5 s after the start and the CPU
# seconds it used in those 5 s (its reaped children included). "-" where nothing came.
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
  local left; left=$(awk -v a="$t0" -v b="$(date +%s%N)" 'BEGIN { s = 5 - (b - a) / 1e9; printf "%.3f", (s > 0 ? s : 0) }')
  sleep "$left"
  local rss cpu
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
  cpu=$(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$pid/stat" 2>/dev/null || echo 0)
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  local t_map t_frame
  t_map=$(sed -n 2p "$mapped"); t_frame=$(head -n1 "$frame")
  awk -v a="$t0" -v b="$t_map" -v c="$t_frame" -v m="$rss" -v u="$cpu" -v hz="$hz" \
    'BEGIN { printf "%s %s %.1f %.2f\n", (b == "" ? "-" : sprintf("%.4f", (b - a) / 1e9)),
             (c == "" ? "-" : sprintf("%.4f", (c - a) / 1e9)), m / 1024, u / hz }'
}
# Appends one start_measure of a program to $work/<name>.{map,frame,rss,cpu}.
start_into() {
  local name="$1" t f m c; shift
  read -r t f m c < <(start_measure "$@")
  echo "$t" >>"$work/$name.map"; echo "$f" >>"$work/$name.frame"; echo "$m" >>"$work/$name.rss"; echo "$c" >>"$work/$name.cpu"
}
if want 2; then
echo "== 2. window start and memory, $runs alternated runs (CPUs $cpus)" >&2
# One untimed start of each fills the shader caches.
fresh_user; start_measure "${lenv[@]}" "$launcher_bin" >/dev/null
fresh_user; start_measure "${lenv[@]}" "$launcher_ref" >/dev/null
fresh_user; start_measure "${lenv[@]}" "$minimal_ref" >/dev/null
for name in st.l st.s st.t st.m; do rm -f "$work/$name".*; done
for _ in $(seq "$runs"); do
  fresh_user; start_into st.l "${lenv[@]}" "$launcher_bin"
  fresh_user; start_into st.s "${lenv[@]}" "$launcher_ref"
  fresh_user; start_into st.t "${lenv[@]}" "$launcher_ref" --static
  fresh_user; start_into st.m "${lenv[@]}" "$minimal_ref"
done
# Runs where a program gave no time ("-") are left out of its median.
add_row_files "start to window mapped (s) vs same modules" "$work/st.l.map" "$work/st.s.map" "<= 1.25"
add_row_files "start to first frame (s) vs same modules" "$work/st.l.frame" "$work/st.s.frame" "<= 1.5"
add_row_files "resident memory at 5 s (MB) vs same modules" "$work/st.l.rss" "$work/st.s.rss" "<= 1.15"
add_row_files "CPU used in the first 5 s (s) vs same modules" "$work/st.l.cpu" "$work/st.s.cpu" "<= 1.5"
# The same-module reference's tab bar lays itself out again for about 0.6 s after the first frame;
# its static form (--static) draws its first frames and idles, as a settled window does.
add_row_files "CPU used in the first 5 s (s) vs same modules, static" "$work/st.l.cpu" "$work/st.t.cpu"
add_row_files "start to window mapped (s) vs bare window" "$work/st.l.map" "$work/st.m.map"
add_row_files "start to first frame (s) vs bare window" "$work/st.l.frame" "$work/st.m.frame"
add_row_files "resident memory at 5 s (MB) vs bare window" "$work/st.l.rss" "$work/st.m.rss"
add_row_files "CPU used in the first 5 s (s) vs bare window" "$work/st.l.cpu" "$work/st.m.cpu"
fi

# -- 12. growth with installations: each card's memory and start-up ---------------------------
if want 12; then
echo "== 12. launcher with 0, 3 and 30 installations, $runs alternated runs" >&2
for n in 0 3 30; do rm -f "$work/gr.$n".*; done
kept30=30
for _ in $(seq "$runs"); do
  for n in 0 3 30; do
    fresh_user "$n"; start_into "gr.$n" "${lenv[@]}" "$launcher_bin"
    [ "$n" = 30 ] && kept30=$(kept_installs)
  done
done
[ "$kept30" = 30 ] || echo "warning: the launcher kept $kept30 of the 30 installations" >&2
for n in 3 30; do
  add_row_files "resident memory at 5 s (MB), $n vs 0 installs" "$work/gr.$n.rss" "$work/gr.0.rss"
  add_row_files "start to window mapped (s), $n vs 0 installs" "$work/gr.$n.map" "$work/gr.0.map"
  add_row_files "start to first frame (s), $n vs 0 installs" "$work/gr.$n.frame" "$work/gr.0.frame"
done
# Per installation, from the medians of 0 and 30 installations.
per_install() {
  local a b
  a=$(stats "$1" | cut -d' ' -f1); b=$(stats "$2" | cut -d' ' -f1)
  awk -v a="$a" -v b="$b" -v k="$3" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.3f\n", (b - a) * k / 30 }'
}
add_row "memory per installation card (MB)" "$(per_install "$work/gr.0.rss" "$work/gr.30.rss" 1)" - - "<= 0.5"
add_row "window mapped, per installation (ms)" "$(per_install "$work/gr.0.map" "$work/gr.30.map" 1000)" - - "<= 10"
add_row "first frame, per installation (ms)" "$(per_install "$work/gr.0.frame" "$work/gr.30.frame" 1000)" - - "<= 10"
fi

# -- 3. idle: the launcher with 0 and 10 installations and both references -------------------
# All four programs run at once, each as its own user, on the same CPUs, so that the idle span
# sees the same machine for each: wakeups (context switches of all threads) per second and CPU
# seconds per minute (reaped children included), after a settling time.
if want 3; then
if [ "$quick" = 1 ]; then idle_rounds=1; else idle_rounds=3; fi
echo "== 3. idle over $idle_s s, $idle_rounds rounds" >&2
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }'; }
# Running, not a zombie left unreaped.
alive() { local st; st=$(awk '/^State:/ { print $2 }' "/proc/$1/status" 2>/dev/null); [ -n "$st" ] && [ "$st" != Z ]; }
cputicks() { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
rm -f "$work"/idle.*
for _ in $(seq "$idle_rounds"); do
  declare -A idle_pid=() w0=() c0=()
  fresh_user 10 "$work/idle-10"; "${pinned[@]}" "${lenv[@]}" "$launcher_bin" >/dev/null 2>&1 & idle_pid[l10]=$!
  fresh_user 0 "$work/idle-0"; "${pinned[@]}" "${lenv[@]}" "$launcher_bin" >/dev/null 2>&1 & idle_pid[l0]=$!
  fresh_user 0 "$work/idle-s"; "${pinned[@]}" "${lenv[@]}" "$launcher_ref" >/dev/null 2>&1 & idle_pid[s]=$!
  fresh_user 0 "$work/idle-m"; "${pinned[@]}" "${lenv[@]}" "$minimal_ref" >/dev/null 2>&1 & idle_pid[m]=$!
  sleep 10
  for k in "${!idle_pid[@]}"; do w0[$k]=$(wakeups "${idle_pid[$k]}"); c0[$k]=$(cputicks "${idle_pid[$k]}"); done
  sleep "$idle_s"
  for k in "${!idle_pid[@]}"; do
    if ! alive "${idle_pid[$k]}"; then
      echo "warning: idle program $k ended early" >&2; echo - >>"$work/idle.w.$k"; echo - >>"$work/idle.c.$k"; continue
    fi
    awk -v a="${w0[$k]}" -v b="$(wakeups "${idle_pid[$k]}")" -v s="$idle_s" 'BEGIN { printf "%.2f\n", (b - a) / s }' >>"$work/idle.w.$k"
    awk -v a="${c0[$k]}" -v b="$(cputicks "${idle_pid[$k]}")" -v s="$idle_s" -v hz="$hz" \
      'BEGIN { printf "%.3f\n", (b - a) / hz * 60 / s }' >>"$work/idle.c.$k"
  done
  for k in "${!idle_pid[@]}"; do kill "${idle_pid[$k]}" 2>/dev/null || true; wait "${idle_pid[$k]}" 2>/dev/null || true; done
  n=$(kept_installs "$work/idle-10")
  [ "$n" = 10 ] || echo "warning: the idle launcher kept $n of the 10 installations" >&2
done
add_row_files "idle wakeups/s, 0 installs vs same modules" "$work/idle.w.l0" "$work/idle.w.s"
add_row_files "idle CPU s/min, 0 installs vs same modules" "$work/idle.c.l0" "$work/idle.c.s"
add_row_files "idle wakeups/s, 0 installs vs bare window" "$work/idle.w.l0" "$work/idle.w.m"
add_row_files "idle CPU s/min, 0 installs vs bare window" "$work/idle.c.l0" "$work/idle.c.m"
# No installation should add wakeups of its own; the span's noise is allowed for.
add_row_files "idle wakeups/s, 10 installs vs 0" "$work/idle.w.l10" "$work/idle.w.l0" "<= 1.05"
add_row_files "idle CPU s/min, 10 installs vs 0" "$work/idle.c.l10" "$work/idle.c.l0"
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
  add_row_files "news body clean, $label (s) vs parse" "$work/nb.p" "$work/nb.r"
done
: >"$work/nb.p"
for _ in $(seq "$runs"); do "$build/bench/bench_news_body" layout "$work/paragraphs-2m.html" 2>/dev/null >>"$work/nb.p"; done
add_row_files "news body 2 MB cleaned and laid out (s)" "$work/nb.p" -
fi

# -- 5-9, 11. download, schema v3 update, launcher idle with a full catalogue, speed-probe bytes,
# updater start, v3 update at growing scales (update_measures.sh) --
# shellcheck source=bench/update_measures.sh
. "$root/bench/update_measures.sh"
if [ "$quick" = 1 ]; then dl_mib=256; v3_max=65536; idle_runs=1; else dl_mib=1024; v3_max=262144; idle_runs=3; fi
if [ "$quick" = 1 ]; then v3_scales="100 1000 10000"; else v3_scales="100 1000 10000 50000"; fi
v3_scales="${BENCH_V3_SCALES:-$v3_scales}"
want 5 && measure_download "$dl_mib"
want 6 && measure_v3_update "$v3_max"
want 11 && measure_v3_scales "$v3_scales"
want 7 && measure_catalogue_idle "$idle_s"
want 8 && measure_v3_probe_bytes
want 9 && measure_updater_start

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "build: ${build_type:-default}; $runs runs; measured programs on CPUs $cpus (allowed: $allowed_list)"
# shellcheck disable=SC2059
printf "$row_format\n" measure project "[min, max]" reference "[min, max]" ratio target met
printf '%s\n' "${rows[@]}"
