#!/usr/bin/env bash
# Stops what start_demo.sh started in STATE_DIR (the update server and the news database) and
# waits until both are gone. Safe to run more than once.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
state="${1:?usage: stop_demo.sh STATE_DIR}"
[ -d "$state/update-server" ] && bash "$here/demo/update_server.sh" stop "$state/update-server"
[ -d "$state/news-db" ] && bash "$here/news-db/stop_news_db.sh" "$state/news-db"
exit 0
