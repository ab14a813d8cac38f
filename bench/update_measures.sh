# Measures 5-9 of bench/run.sh, sourced by it: the updater's download and schema v3 update against
# curl and rsync, the launcher idle with a full catalogue, the bytes the speed probe costs, and the
# updater's start, and the v3 update at growing scales against rsync --checksum and curl. Uses
# run.sh's work folder, build tree, run count, CPUs and table helpers (add_row, add_row_files, stats, seconds).

update_server="$root/tools/demo/update_server.sh"
updater_bin="$build/stage/updater.exe"
fake_bin="$build/stage/fake-product/vozurevozev.exe"

# "<user+sys CPU s> <wall s>" of a command, output discarded; fails when the command does.
cpu_wall() {
  local out="$work/cpu_wall.time"
  /usr/bin/time -f "%U %S %e" -o "$out" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$out"
}

# Lines of an nginx access log (combined format) so far.
log_lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
# Body bytes of the access log lines after line $2; waits briefly for nginx to write the line of
# a request that has just ended.
log_bytes_after() {
  local log="$1" from="$2" _
  for _ in $(seq 50); do [ "$(log_lines "$log")" -gt "$from" ] && break; sleep 0.1; done
  tail -n +"$((from + 1))" "$log" | awk '{ s += $10 } END { printf "%d\n", s }'
}
# Status codes of the access log lines after line $2, space-separated.
log_statuses_after() { tail -n +"$(($2 + 1))" "$1" | awk '{ printf "%s ", $9 }'; }

# -- 5. download over HTTPS vs curl, and resume after a cut -------------------------------------
measure_download() {
  local mib="$1" www="$work/dl-www" state="$work/dl-server" url ca size sha i
  echo "== 5. download of $mib MiB over HTTPS vs curl" >&2
  mkdir -p "$www"
  head -c "$((mib * 1024 * 1024))" /dev/urandom >"$www/blob.bin"
  size=$(stat -c %s "$www/blob.bin")
  sha=$(sha256sum "$www/blob.bin" | cut -d' ' -f1)
  url="$(bash "$update_server" start "$www" "$state")/blob.bin"
  ca="$state/ca.pem"
  local dl="$work/dl.bin" cdl="$work/dl-curl.bin"
  : >"$work/dlcpu.p"; : >"$work/dlcpu.r"; : >"$work/dlwall.p"; : >"$work/dlwall.r"
  local curl_cmd=(curl -sS --fail --cacert "$ca")
  for i in $(seq "$runs"); do
    rm -f "$dl" "$dl.part" "$cdl"
    read -r c w < <(cpu_wall "$build/bench/bench_download" "$url" "$dl" "$size" "$sha" "$ca")
    echo "$c" >>"$work/dlcpu.p"; echo "$w" >>"$work/dlwall.p"
    read -r c w < <(cpu_wall "${curl_cmd[@]}" -o "$cdl" "$url")
    echo "$c" >>"$work/dlcpu.r"; echo "$w" >>"$work/dlwall.r"
  done
  # Both copies are whole (checked outside the timed runs).
  [ "$(sha256sum <"$dl" | cut -d' ' -f1)" = "$sha" ] || echo "warning: the updater's download differs" >&2
  [ "$(sha256sum <"$cdl" | cut -d' ' -f1)" = "$sha" ] || echo "warning: curl's download differs" >&2
  local p r
  add_row_files "download $mib MiB HTTPS, CPU (s) vs curl" "$work/dlcpu.p" "$work/dlcpu.r"
  add_row_files "download $mib MiB HTTPS, wall (s) vs curl" "$work/dlwall.p" "$work/dlwall.r"

  # A transfer cut at a known offset (the part file holds the bytes that arrived) and resumed:
  # everything the server sends beyond the missing rest is sent again.
  local cut=$((size * 2 / 5 + 12345)) from sent_p sent_r st
  rm -f "$dl" "$dl.part" "$cdl"
  head -c "$cut" "$www/blob.bin" >"$dl.part"
  from=$(log_lines "$state/access.log")
  "$build/bench/bench_download" "$url" "$dl" "$size" "$sha" "$ca" >/dev/null 2>&1 || echo "warning: resume failed" >&2
  sent_p=$(log_bytes_after "$state/access.log" "$from"); st=$(log_statuses_after "$state/access.log" "$from")
  [ "$(sha256sum <"$dl" | cut -d' ' -f1)" = "$sha" ] || echo "warning: the resumed download differs" >&2
  echo "   updater resume: statuses $st" >&2
  head -c "$cut" "$www/blob.bin" >"$cdl"
  from=$(log_lines "$state/access.log")
  "${curl_cmd[@]}" -C - -o "$cdl" "$url" >/dev/null 2>&1 || echo "warning: curl resume failed" >&2
  sent_r=$(log_bytes_after "$state/access.log" "$from")
  p=$((sent_p - (size - cut))); r=$((sent_r - (size - cut)))
  add_row "resume after a cut: bytes sent again" "$p" "$r" "$(ratio "$p" "$r")"
  bash "$update_server" stop "$state"
  rm -rf "$www" "$dl" "$dl.part" "$cdl"
}

# -- 6. schema v3 update of 5% of 2,000 files vs rsync ------------------------------------------
measure_v3_update() {
  local max_size="$1" www="$work/v3-www" plain="$work/v3-plain" state="$work/v3-server" url
  echo "== 6. schema v3 update, 100 of 2,000 files changed, vs rsync" >&2
  mkdir -p "$www" "$plain"
  url="$(bash "$update_server" start "$www" "$state")"
  python3 "$root/bench/make_v3_update_tree.py" --www "$www" --plain "$plain" --base-url "$url" \
    --fake-product "$fake_bin" --max-size "$max_size" --latest A
  # An install root with release A installed by the updater itself, kept as the start of every run.
  local pristine="$work/v3-pristine" inst="$work/v3-root"
  rm -rf "$pristine"; mkdir -p "$pristine/config"
  cp "$updater_bin" "$pristine/updater.exe"
  local args=(--install-product human --product-dir "$inst/Human" --manifest-url "$url/products/human/manifest.json"
    --no-ui --no-launch --sync-update)
  rm -rf "$inst"; cp -a "$pristine" "$inst"
  QUORENTIX_CA_FILE="$state/ca.pem" "$inst/updater.exe" "${args[@]}" >/dev/null 2>&1 \
    || { echo "measure 6: installing release A failed (see $inst/config/updater.log)" >&2; return 1; }
  rm -rf "$pristine"; cp -a "$inst" "$pristine"
  python3 "$root/bench/make_v3_update_tree.py" --www "$www" --plain "$plain" --base-url "$url" \
    --fake-product "$fake_bin" --latest B --latest-only

  local dst="$work/v3-rsync" from
  : >"$work/v3t.p"; : >"$work/v3t.r"; : >"$work/v3t.c"; : >"$work/v3b.p"; : >"$work/v3o.p"
  for _ in $(seq "$runs"); do
    rm -rf "$inst"; cp -a "$pristine" "$inst"; sync
    from=$(log_lines "$state/access.log")
    seconds env QUORENTIX_CA_FILE="$state/ca.pem" "$inst/updater.exe" "${args[@]}" >>"$work/v3t.p"
    log_bytes_after "$state/access.log" "$from" >>"$work/v3b.p"
    tail -n +"$((from + 1))" "$state/access.log" | awk '$7 ~ /^\/v3\/objects\// { s += $10 } END { printf "%d\n", s }' \
      >>"$work/v3o.p"
    rm -rf "$dst"; cp -a "$plain/A" "$dst"; sync
    seconds rsync -a --delete "$plain/B/" "$dst/" >>"$work/v3t.r"
    # The updater reads and hashes every installed file before it decides what to fetch; rsync
    # does that only with --checksum (second reference, same change).
    rm -rf "$dst"; cp -a "$plain/A" "$dst"; sync
    seconds rsync -a --delete --checksum "$plain/B/" "$dst/" >>"$work/v3t.c"
  done
  # The last update and the last rsync really are release B.
  diff -r "$plain/B" "$inst/Human" >/dev/null || echo "warning: the updated folder differs from release B" >&2
  diff -r "$plain/B" "$dst" >/dev/null || echo "warning: the rsync copy differs from release B" >&2
  local p r objects
  objects=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["changedObjectBytes"])' "$www/bench.json")
  p=$(median <"$work/v3o.p")
  add_row "v3 update, objects fetched vs changed (B)" "$p" "$objects" "$(ratio "$p" "$objects")"
  p=$(median <"$work/v3b.p")
  add_row "v3 update, all bytes fetched vs changed (B)" "$p" "$objects" "$(ratio "$p" "$objects")"
  add_row_files "v3 update install time (s) vs rsync" "$work/v3t.p" "$work/v3t.r"
  add_row_files "v3 update install time (s) vs rsync -c" "$work/v3t.p" "$work/v3t.c"
  bash "$update_server" stop "$state"
  rm -rf "$www" "$plain" "$pristine" "$inst" "$dst"
}

# -- 8. bytes of a schema v3 update with the speed probe on, small and large --------------------
# An interactive update (no --sync-update) probes the download speed on the first changed object;
# the probe's bytes must count as that object's download, not come on top of it. Bytes are
# deterministic: one run of each size.
measure_v3_probe_bytes() {
  local kind files changed max_size www plain state url inst args from fetched objects
  for kind in small large; do
    if [ "$kind" = small ]; then files=50; changed=2; max_size=262144; else files=200; changed=20; max_size=4194304; fi
    echo "== 8. schema v3 update with the speed probe, $kind ($changed of $files files changed)" >&2
    www="$work/probe-www"; plain="$work/probe-plain"; state="$work/probe-server"; inst="$work/probe-root"
    rm -rf "$www" "$plain" "$inst"; mkdir -p "$www" "$plain" "$inst/config"
    url="$(bash "$update_server" start "$www" "$state")"
    python3 "$root/bench/make_v3_update_tree.py" --www "$www" --plain "$plain" --base-url "$url" \
      --fake-product "$fake_bin" --files "$files" --changed "$changed" --max-size "$max_size" --latest A
    cp "$updater_bin" "$inst/updater.exe"
    args=(--install-product human --product-dir "$inst/Human" --manifest-url "$url/products/human/manifest.json"
      --no-ui --no-launch)
    QUORENTIX_CA_FILE="$state/ca.pem" "$inst/updater.exe" "${args[@]}" --sync-update >/dev/null 2>&1 \
      || { echo "measure 8: installing release A failed (see $inst/config/updater.log)" >&2; return 1; }
    python3 "$root/bench/make_v3_update_tree.py" --www "$www" --plain "$plain" --base-url "$url" \
      --fake-product "$fake_bin" --files "$files" --changed "$changed" --max-size "$max_size" --latest B --latest-only
    from=$(log_lines "$state/access.log")
    QUORENTIX_CA_FILE="$state/ca.pem" "$inst/updater.exe" "${args[@]}" >/dev/null 2>&1 \
      || echo "warning: measure 8: the $kind update failed (see $inst/config/updater.log)" >&2
    log_bytes_after "$state/access.log" "$from" >/dev/null
    fetched=$(tail -n +"$((from + 1))" "$state/access.log" | awk '$7 ~ /^\/v3\/objects\// { s += $10 } END { printf "%d\n", s }')
    objects=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["changedObjectBytes"])' "$www/bench.json")
    diff -r "$plain/B" "$inst/Human" >/dev/null || echo "warning: measure 8: the $kind update is not release B" >&2
    add_row "v3 update with probe, $kind: objects vs changed" "$fetched" "$objects" "$(ratio "$fetched" "$objects")"
    bash "$update_server" stop "$state"
    rm -rf "$www" "$plain" "$inst"
  done
}

# -- 7. launcher idle with the catalogue, update checks and job polling -------------------------
# CPU seconds per minute and wakeups per second of a launcher (its reaped children included) over
# $2 seconds, after $1 seconds of start-up; the rest of the arguments start it.
catalogue_idle() {
  local settle="$1" span="$2" pid; shift 2
  # On the CPUs of the window and idle measures when run.sh pins them.
  ${pinned[@]+"${pinned[@]}"} "$@" >/dev/null 2>&1 &
  pid=$!
  sleep "$settle"
  local w0 c0 w1 c1 hz
  w0=$(cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }')
  c0=$(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$pid/stat")
  sleep "$span"
  w1=$(cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }')
  c1=$(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$pid/stat")
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  hz=$(getconf CLK_TCK)
  awk -v a="$w0" -v b="$w1" -v c="$c0" -v d="$c1" -v s="$span" -v hz="$hz" \
    'BEGIN { printf "%.3f %.2f\n", (d - c) / hz * 60 / s, (b - a) / s }'
}

# Three products (human and horse on schema v3, dog on schema v2) served by nginx, installed by
# the updater and copied to ten installations the launcher's registry lists, all up to date (their
# release is the latest); the reference is the same launcher, install root and server with no
# installation, and the minimal Qt Quick application of measure 2.
measure_catalogue_idle() {
  local span="$1" base="$work/cat" url state www version
  echo "== 7. launcher idle over $span s with 3 products and 10 installations" >&2
  state="$base/server"; www="$base/www"
  mkdir -p "$www"
  url="$(bash "$update_server" start "$www" "$state")"
  version="$(sed -n 's/^project(Quorentix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
  python3 "$root/tools/release-tree/make_release_tree.py" --out "$www" --base-url "$url" --fake-product "$fake_bin" \
    --launcher "$launcher_bin" --updater "$updater_bin" --launcher-version "$version" --more-v3 horse \
    --versions 1.5.0.1,1.5.0.2 --latest A >/dev/null

  local full="$base/root-10" empty="$base/root-0" products="$base/products"
  for r in "$full" "$empty"; do
    mkdir -p "$r/config" "$r/launcher/config"
    cp "$updater_bin" "$r/updater.exe"
    cat >"$r/config/updater.config.json" <<JSON
{"indexUrl": "$url/index.json", "catalogUrl": "$url/catalog.json",
 "manifestUrl": "$url/launcher/stable/manifest.json", "caFile": "$state/ca.pem"}
JSON
  done
  mkdir -p "$products"
  local pid dir n
  for pid in human horse dog; do
    QUORENTIX_CA_FILE="$state/ca.pem" "$full/updater.exe" --install-product "$pid" --product-dir "$products/$pid-1" \
      --manifest-url "$url/products/$pid/manifest.json" --no-ui --no-launch --sync-update >/dev/null 2>&1 \
      || { echo "measure 7: installing $pid failed (see $full/config/updater.log)" >&2; return 1; }
  done
  for n in 2 3 4; do cp -a "$products/human-1" "$products/human-$n"; done
  for n in 2 3; do cp -a "$products/horse-1" "$products/horse-$n"; cp -a "$products/dog-1" "$products/dog-$n"; done
  python3 - "$products" "$full/launcher/config/installed.json" <<'PY'
import json, os, sys
products, registry = sys.argv[1], sys.argv[2]
installs = []
for name in sorted(os.listdir(products)):
    path = os.path.realpath(os.path.join(products, name))
    pid = name.split("-")[0]
    installs.append({"id": pid + "|" + path, "folder": name, "path": path, "product": pid.capitalize(),
                     "productId": pid, "version": "1.5.0.1", "source": "bench", "lastSeenAt": "2026-12-01T00:00:00Z",
                     "hasVozurevozev": True})
with open(registry, "w") as f:
    json.dump({"schemaVersion": 1, "installs": installs}, f, indent=4)
PY

  # Each start has its own empty user folders; the drive search finds nothing there.
  cat_env() {
    local home="$base/home"
    rm -rf "$home"; mkdir -p "$home"/{config,data,cache,runtime,drive,programs}; chmod 700 "$home/runtime"
    catenv=(env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
      XDG_RUNTIME_DIR="$home/runtime" SystemDrive="$home/drive" ProgramFiles="$home/programs"
      QUORENTIX_CA_FILE="$state/ca.pem" QUORENTIX_INSTALL_ROOT="$1")
  }
  local settle=20 c w
  : >"$work/cat.cp"; : >"$work/cat.cr"; : >"$work/cat.wp"; : >"$work/cat.wr"; : >"$work/cat.cm"; : >"$work/cat.wm"
  for _ in $(seq "$idle_runs"); do
    cat_env "$full"; read -r c w < <(catalogue_idle "$settle" "$span" "${catenv[@]}" "$launcher_bin")
    echo "$c" >>"$work/cat.cp"; echo "$w" >>"$work/cat.wp"
    cat_env "$empty"; read -r c w < <(catalogue_idle "$settle" "$span" "${catenv[@]}" "$launcher_bin")
    echo "$c" >>"$work/cat.cr"; echo "$w" >>"$work/cat.wr"
    read -r c w < <(catalogue_idle "$settle" "$span" "$build/bench/bench_minimal_quick")
    echo "$c" >>"$work/cat.cm"; echo "$w" >>"$work/cat.wm"
  done
  local p r
  add_row_files "idle CPU s/min, 10 installs vs 0 (same srv)" "$work/cat.cp" "$work/cat.cr"
  add_row_files "idle wakeups/s, 10 installs vs 0 (same srv)" "$work/cat.wp" "$work/cat.wr"
  add_row_files "idle CPU s/min, 10 installs vs minimal Quick" "$work/cat.cp" "$work/cat.cm"
  # The launcher drops installations it finds incompatible: the row is only worth its name when
  # all ten stayed.
  n=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["installs"]))' \
    "$full/launcher/config/installed.json")
  [ "$n" = 10 ] || echo "warning: the launcher kept $n of the 10 installations" >&2
  bash "$update_server" stop "$state"
  rm -rf "$base"
}

# -- 9. updater start: to its first log line and a whole --check-only run -------------------------
# The launcher-update mode with --check-only against a manifest naming the installed version: the
# run reads the version stamps of the launcher and of itself, fetches the manifest and ends with 11.
# BENCH_UPDATER_BEFORE names another updater.exe (an earlier build) for the reference column;
# without it the column stays empty.
measure_updater_start() {
  local base="$work/us" url state www version before="${BENCH_UPDATER_BEFORE:-}"
  echo "== 9. updater start and --check-only run" >&2
  state="$base/server"; www="$base/www"
  mkdir -p "$www"
  url="$(bash "$update_server" start "$www" "$state")"
  version="$(sed -n 's/^project(Quorentix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
  python3 "$root/tools/release-tree/make_release_tree.py" --out "$www" --base-url "$url" --fake-product "$fake_bin" \
    --launcher "$launcher_bin" --updater "$updater_bin" --launcher-version "$version" >/dev/null
  local kind exe r
  for kind in after before; do
    exe="$updater_bin"; [ "$kind" = before ] && exe="$before"
    [ -n "$exe" ] || continue
    r="$base/root-$kind"
    mkdir -p "$r/config" "$r/launcher"
    cp "$exe" "$r/updater.exe"; cp "$launcher_bin" "$r/launcher/launcher.exe"
    printf '{"manifestUrl": "%s/launcher/stable/manifest.json", "caFile": "%s/ca.pem"}\n' "$url" "$state" \
      >"$r/config/updater.config.json"
  done
  ls -l "$updater_bin" ${before:+"$before"} | awk '{ printf "   %s: %d bytes\n", $NF, $5 }' >&2
  : >"$work/us.fp"; : >"$work/us.fr"; : >"$work/us.vp"; : >"$work/us.vr"; : >"$work/us.cp"; : >"$work/us.cr"
  local f v t code
  for _ in $(seq "$runs"); do
    for kind in after before; do
      [ -d "$base/root-$kind" ] || continue
      read -r f v t code < <(QUORENTIX_CA_FILE="$state/ca.pem" python3 "$root/bench/updater_start.py" \
        "$base/root-$kind/updater.exe" --check-only --no-ui)
      [ "$code" = 11 ] || echo "warning: the $kind updater's --check-only ended with $code (see $base/root-$kind/config/updater.log)" >&2
      local s=p; [ "$kind" = before ] && s=r
      echo "$f" >>"$work/us.f$s"; echo "$v" >>"$work/us.v$s"; echo "$t" >>"$work/us.c$s"
    done
  done
  add_row_files "updater start to first log line (s)" "$work/us.fp" "$work/us.fr"
  add_row_files "updater start to its version line (s)" "$work/us.vp" "$work/us.vr"
  add_row_files "updater --check-only run (s)" "$work/us.cp" "$work/us.cr"
  bash "$update_server" stop "$state"
  rm -rf "$base"
}

# -- 11. schema v3 update at growing scales vs rsync -a --checksum and curl --------------------
# "<wall s> <peak RSS MB>" of a command, output discarded; "- -" and a warning when it fails.
timed_rss() {
  local out="$work/timed.rss" t0 t1
  t0=$(date +%s%N)
  if ! /usr/bin/time -f "%M" -o "$out" "$@" >/dev/null 2>&1; then
    echo "warning: failed: $*" >&2; echo "- -"; return 0
  fi
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" -v m="$(tail -n1 "$out")" 'BEGIN { printf "%.4f %.1f\n", (b - a) / 1e9, m / 1024 }'
}

# The same change at every scale: 5 % of the files, about 10 MB of objects (the files grow smaller
# as they grow more, so every tree holds about 200 MB). The updater reads and hashes every
# installed file before it decides what to fetch, as rsync does with --checksum; curl fetching the
# changed objects alone (one process, one kept-alive connection) is the floor of the transfer.
# At 10,000 files also a fresh install of release A against curl fetching all its objects.
measure_v3_scale() {
  local n="$1" base="$work/v3s" changed avg
  changed=$((n / 20 > 1 ? n / 20 : 1))
  avg=$((10000000 / changed))
  echo "== 11. schema v3 update, $changed of $n files changed, vs rsync -a --checksum and curl" >&2
  local www="$base/www" plain="$base/plain" state="$base/server" url
  rm -rf "$base"; mkdir -p "$www" "$plain"
  url="$(bash "$update_server" start "$www" "$state")"
  python3 "$root/bench/make_v3_update_tree.py" --www "$www" --plain "$plain" --base-url "$url" \
    --fake-product "$fake_bin" --files "$n" --changed "$changed" --min-size $((avg / 2)) --max-size $((avg * 3 / 2)) \
    --latest A
  # curl's lists: the changed objects of B, and every object of A.
  python3 - "$www/bench.json" "$base" <<'PY'
import json, sys
summary, base = json.load(open(sys.argv[1])), sys.argv[2]
for name, urls in (("changed", summary["changedObjectUrls"]), ("all", summary["objectUrlsA"])):
    with open("%s/%s.curl" % (base, name), "w") as f:
        for i, u in enumerate(urls):
            f.write('url = "%s"\noutput = "%s/fetch/%d.zip"\n' % (u, base, i))
PY
  local empty="$base/empty" inst="$base/root" pristine="$base/pristine" dst="$base/rsync" fetch="$base/fetch"
  local upd=(env QUORENTIX_CA_FILE="$state/ca.pem" "$inst/updater.exe" --install-product human
    --product-dir "$inst/Human" --manifest-url "$url/products/human/manifest.json" --no-ui --no-launch --sync-update)
  local curl_cmd=(curl -sS --fail --cacert "$state/ca.pem")
  mkdir -p "$empty/config"; cp "$updater_bin" "$empty/updater.exe"
  rm -f "$work"/v3s.*
  local t m installs=1 _
  [ "$n" = 10000 ] && installs="$runs"
  for _ in $(seq "$installs"); do
    rm -rf "$inst"; cp -a "$empty" "$inst"; sync
    read -r t m < <(timed_rss "${pinned[@]}" "${upd[@]}")
    [ "$t" != - ] || { echo "measure 11: installing release A failed (see $inst/config/updater.log)" >&2; return 1; }
    echo "$t" >>"$work/v3s.fi"; echo "$m" >>"$work/v3s.fm"
    if [ "$n" = 10000 ]; then
      rm -rf "$fetch"; mkdir -p "$fetch"; sync
      read -r t m < <(timed_rss "${pinned[@]}" "${curl_cmd[@]}" -K "$base/all.curl")
      echo "$t" >>"$work/v3s.fc"
    fi
  done
  rm -rf "$pristine"; cp -a "$inst" "$pristine"
  python3 "$root/bench/make_v3_update_tree.py" --www "$www" --plain "$plain" --base-url "$url" \
    --fake-product "$fake_bin" --latest B --latest-only

  for _ in $(seq "$runs"); do
    # Copies written just before a timed run are flushed first: the updater's own fsyncs would
    # otherwise wait for them too.
    rm -rf "$inst"; cp -a "$pristine" "$inst"; sync
    read -r t m < <(timed_rss "${pinned[@]}" "${upd[@]}")
    echo "$t" >>"$work/v3s.ut"; echo "$m" >>"$work/v3s.um"
    rm -rf "$dst"; cp -a "$plain/A" "$dst"; sync
    read -r t m < <(timed_rss "${pinned[@]}" rsync -a --delete --checksum "$plain/B/" "$dst/")
    echo "$t" >>"$work/v3s.rt"; echo "$m" >>"$work/v3s.rm"
    rm -rf "$fetch"; mkdir -p "$fetch"; sync
    read -r t m < <(timed_rss "${pinned[@]}" "${curl_cmd[@]}" -K "$base/changed.curl")
    echo "$t" >>"$work/v3s.ct"
  done
  diff -r "$plain/B" "$inst/Human" >/dev/null || echo "warning: measure 11: the updated folder differs from release B" >&2
  diff -r "$plain/B" "$dst" >/dev/null || echo "warning: measure 11: the rsync copy differs from release B" >&2
  local manifest
  manifest=$(find "$www/v3/products/human/releases" -path '*1.0.0.2*' -name manifest.json -printf '%s\n')
  awk -v s="$manifest" 'BEGIN { printf "%.2f\n", s / 1048576 }' >"$work/v3s.man"
  local label; label=$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$n")
  add_row_files "v3 update, $label files (s) vs rsync -a -c" "$work/v3s.ut" "$work/v3s.rt" "<= 1.5"
  # Each update against the rsync run right after it: the host's load moves both alike, so this
  # spread says how far the ratio above can be taken again; the median of the ratios is no target.
  paste "$work/v3s.ut" "$work/v3s.rt" | awk '$1 != "-" && $2 != "-" && $2 > 0 { printf "%.4f\n", $1 / $2 }' \
    >"$work/v3s.pr"
  add_row_files "  same, ratio of each run to its rsync run" "$work/v3s.pr" -
  add_row_files "  same update vs curl of changed objects (s)" "$work/v3s.ut" "$work/v3s.ct"
  # The program's own footprint (about 20 MB) outweighs a small manifest: the target is set on
  # the largest tree.
  local largest; largest=$(tr ' ' '\n' <<<"$v3_scales" | sort -n | tail -n1)
  add_row_files "  peak RSS (MB) vs manifest size (MB)" "$work/v3s.um" "$work/v3s.man" \
    "$([ "$n" = "$largest" ] && echo "<= 2")"
  add_row_files "  peak RSS (MB) vs rsync -a -c's" "$work/v3s.um" "$work/v3s.rm"
  add_row_files "  fresh install's peak RSS (MB) vs manifest size (MB)" "$work/v3s.fm" "$work/v3s.man" \
    "$([ "$n" = "$largest" ] && echo "<= 2")"
  if [ "$n" = 10000 ]; then
    add_row_files "fresh install, $label objects (s) vs curl" "$work/v3s.fi" "$work/v3s.fc" "<= 2"
  fi
  bash "$update_server" stop "$state"
  rm -rf "$base"
}
measure_v3_scales() {
  local n
  for n in $1; do measure_v3_scale "$n" || true; done
}
