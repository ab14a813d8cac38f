#!/usr/bin/env bash
# Stops the server that start_news_db.sh started in FOLDER and waits for it to end.
set -uo pipefail
out="${1:?usage: stop_news_db.sh FOLDER}"
pid="$(cat "$out/mysqld.pid" 2>/dev/null || true)"
[ -n "$pid" ] || exit 0
kill "$pid" 2>/dev/null || exit 0
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.1; done
kill -9 "$pid" 2>/dev/null || true
