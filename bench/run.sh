#!/usr/bin/env bash
# Benchmarks: each measure runs side by side with its reference tool in the same run (alternating,
# several runs, medians) and one table is printed: measure, project, reference, ratio
# (project / reference). Not part of the test command. --quick: fewer runs, smaller inputs.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
quick=0
[ "${1:-}" = "--quick" ] && quick=1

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
cmake --build "$build" -j3 --target bench_walk bench_sha256 bench_minimal_quick launcher >/dev/null
launcher_bin="$build/stage/launcher/launcher.exe"

rows=()
add_row() { rows+=("$(printf '%-44s %14s %14s %8s' "$1" "$2" "$3" "$4")"); }
median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.6f\n", (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v p="$1" -v r="$2" 'BEGIN { if (r > 0) printf "%.2f", p / r; else print "-" }'; }
# Wall seconds of a command, output discarded.
seconds() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'; }

# -- 1. drive walk ---------------------------------------------------------------------------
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

# -- 4. SHA-256 ------------------------------------------------------------------------------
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

# -- 2, 3. window start, memory, idle (Xvfb + openbox) ---------------------------------------
display_file="$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do grep -q . "$display_file" && break; sleep 0.1; done
export DISPLAY=":$(tr -dc 0-9 <"$display_file")"
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# A fresh, empty user for each launcher start; nothing of the real machine is touched.
fresh_user() {
  local home="$work/home"
  rm -rf "$home"; mkdir -p "$home"/{config,data,cache,runtime,drive,programs,root}
  chmod 700 "$home/runtime"
  lenv=(env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
    XDG_RUNTIME_DIR="$home/runtime" SystemDrive="$home/drive" ProgramFiles="$home/programs"
    QUORENTIX_INSTALL_ROOT="$home/root")
}
# Seconds from start until a visible window of the process is mapped; prints RSS (KiB) at 5 s.
start_measure() {
  local t0 t1 pid
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  timeout 30 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  sleep 5
  local rss; rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  awk -v a="$t0" -v b="$t1" -v m="$rss" 'BEGIN { printf "%.4f %d\n", (b - a) / 1e9, m }'
}
echo "== 2. window start and memory" >&2
: >"$work/map.p"; : >"$work/map.r"; : >"$work/rss.p"; : >"$work/rss.r"
for _ in $(seq "$runs"); do
  fresh_user; read -r t m < <(start_measure "${lenv[@]}" "$launcher_bin"); echo "$t" >>"$work/map.p"; echo "$m" >>"$work/rss.p"
  read -r t m < <(start_measure "$build/bench/bench_minimal_quick"); echo "$t" >>"$work/map.r"; echo "$m" >>"$work/rss.r"
done
p=$(median <"$work/map.p"); r=$(median <"$work/map.r")
add_row "start to window mapped (s)" "$p" "$r" "$(ratio "$p" "$r")"
p=$(median <"$work/rss.p"); r=$(median <"$work/rss.r")
add_row "resident memory at 5 s (KiB)" "$p" "$r" "$(ratio "$p" "$r")"

# Wakeups (context switches of all threads) and CPU seconds over the idle window, after 5 s settling.
idle_measure() {
  local pid
  "$@" >/dev/null 2>&1 &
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
echo "== 3. idle over $idle_s s" >&2
fresh_user
read -r wp cp < <(idle_measure "${lenv[@]}" "$launcher_bin")
read -r wr cr < <(idle_measure "$build/bench/bench_minimal_quick")
add_row "idle wakeups per s, 0 installations" "$wp" "$wr" "$(ratio "$wp" "$wr")"
add_row "idle CPU s over $idle_s s, 0 installations" "$cp" "$cr" "$(ratio "$cp" "$cr")"

# -- 5, 6, 7. download, schema v3 update, launcher idle with a full catalogue (update_measures.sh) --
cmake --build "$build" -j3 --target bench_download updater fake_product >/dev/null
# shellcheck source=bench/update_measures.sh
. "$root/bench/update_measures.sh"
if [ "$quick" = 1 ]; then dl_mib=256; v3_max=65536; idle_runs=1; else dl_mib=1024; v3_max=262144; idle_runs=3; fi
measure_download "$dl_mib"
measure_v3_update "$v3_max"
measure_catalogue_idle "$idle_s"

printf '%-44s %14s %14s %8s\n' measure project reference ratio
printf '%s\n' "${rows[@]}"
