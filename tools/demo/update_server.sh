#!/usr/bin/env bash
# The demo update server: nginx on 127.0.0.1 over HTTPS with a throw-away CA, serving a folder.
#   update_server.sh start DOCROOT STATE_DIR   starts it; STATE_DIR receives port, url, ca.pem,
#                                              access.log, error.log and nginx.pid
#   update_server.sh stop STATE_DIR            stops it (and waits until it is gone)
# The CA and the server key are made at every start and live only in STATE_DIR.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmd="${1:?usage: update_server.sh start DOCROOT STATE_DIR | stop STATE_DIR}"

nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

stop_server() {
  local state="$1" pid
  [ -f "$state/nginx.pid" ] || return 0
  pid="$(cat "$state/nginx.pid" 2>/dev/null || true)"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -QUIT "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$state/nginx.pid"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

case "$cmd" in
start)
  docroot="$(cd "${2:?docroot}" && pwd)"
  state="${3:?state dir}"
  mkdir -p "$state"
  state="$(cd "$state" && pwd)"
  stop_server "$state"
  bash "$here/fixture-server/make_test_ca.sh" "$state/tls" >/dev/null
  cp "$state/tls/ca.pem" "$state/ca.pem"
  mkdir -p "$state/tmp"
  user_line=""
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  for _ in 1 2 3 4 5; do
    port="$(free_port)"
    cat >"$state/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log warn;
events { worker_connections 64; }
http {
  types { application/json json; application/zip zip; application/octet-stream bin exe; }
  default_type application/octet-stream;
  access_log $state/access.log;
  client_body_temp_path $state/tmp/body;
  proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi;
  uwsgi_temp_path $state/tmp/uwsgi;
  scgi_temp_path $state/tmp/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    server_name 127.0.0.1 localhost;
    ssl_certificate $state/tls/server.pem;
    ssl_certificate_key $state/tls/server.key;
    root $docroot;
    location / { try_files \$uri =404; }
  }
}
CONF
    if "$nginx_bin" -p "$state" -c "$state/nginx.conf" 2>>"$state/error.log"; then
      for _ in $(seq 50); do [ -s "$state/nginx.pid" ] && break; sleep 0.1; done
      echo "$port" >"$state/port"
      echo "https://127.0.0.1:$port" >"$state/url"
      echo "https://127.0.0.1:$port"
      exit 0
    fi
  done
  echo "update_server.sh: nginx did not start (see $state/error.log)" >&2
  exit 1
  ;;
stop)
  stop_server "${2:?state dir}"
  ;;
*)
  echo "usage: update_server.sh start DOCROOT STATE_DIR | stop STATE_DIR" >&2
  exit 2
  ;;
esac
