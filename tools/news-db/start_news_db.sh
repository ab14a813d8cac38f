#!/usr/bin/env bash
# Starts a private MariaDB server for the news database in a folder of its own:
#   start_news_db.sh FOLDER [SEED_SQL]
# The server listens on 127.0.0.1 only, at a free port, with TLS from a throw-away test CA
# (tools/fixture-server/make_test_ca.sh), and holds the database "QuorentixSystem" with the
# schema (schema.sql), the optional seed rows and the launcher's account with only the grants
# the launcher's statements need. The account must use TLS; its password is made per run.
# What a client needs is written to FOLDER/connection.env (mode 600):
#   NEWS_DB_HOST NEWS_DB_PORT NEWS_DB_NAME NEWS_DB_USER NEWS_DB_PASSWORD NEWS_DB_CA
#   NEWS_DB_ROGUE_CA NEWS_DB_SOCKET NEWS_DB_PID
# The administrator reaches the server over the Unix socket only (user root, no password).
# With NEWS_DB_TLS=off in the environment the server offers no TLS at all and the account does not
# require it (a misconfigured server, for the client's refusal to go on in plain text).
# stop_news_db.sh FOLDER stops it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:?usage: start_news_db.sh FOLDER [SEED_SQL]}"
seed="${2:-}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
data="$out/data"
tls="$out/tls"
sock="$out/mysqld.sock"
# Temporary tables and sort files stay in the server's own folder: servers started side by side
# must not share /tmp.
tmp="$out/tmp"
db="QuorentixSystem"
user="quorentix_launcher"

bash "$here/../fixture-server/make_test_ca.sh" "$tls"
mkdir -p "$tmp"
# The server reads its key as the user it runs as.
chmod 644 "$tls/server.key"

mariadb-install-db --no-defaults --datadir="$data" --user="$(id -un)" --tmpdir="$tmp" \
  --auth-root-authentication-method=normal --skip-test-db >"$out/install.log" 2>&1

# A free port: bound once by the kernel's choice, then handed to the server.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')"

tls_options=(--ssl-ca="$tls/ca.pem" --ssl-cert="$tls/server.pem" --ssl-key="$tls/server.key")
require="REQUIRE SSL"
if [ "${NEWS_DB_TLS:-on}" = "off" ]; then tls_options=(--skip-ssl); require=""; fi

mariadbd --no-defaults --datadir="$data" --user="$(id -un)" \
  --bind-address=127.0.0.1 --port="$port" --socket="$sock" --pid-file="$out/mysqld.pid" --tmpdir="$tmp" \
  --skip-name-resolve --log-error="$out/mysqld.err" \
  --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
  --innodb-buffer-pool-size=16M --innodb-log-file-size=8M --skip-log-bin \
  "${tls_options[@]}" \
  >/dev/null 2>&1 &
pid=$!

# Up to five minutes: a first start on a loaded machine is slow.
for _ in $(seq 3000); do
  if mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then break; fi
  if ! kill -0 "$pid" 2>/dev/null; then echo "mariadbd exited; see $out/mysqld.err" >&2; exit 1; fi
  sleep 0.1
done
mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null

password="$(openssl rand -hex 16)"
admin() { mariadb --no-defaults --socket="$sock" -uroot "$@"; }
admin -e "CREATE DATABASE \`$db\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
admin "$db" <"$here/schema.sql"
if [ -n "$seed" ]; then admin "$db" <"$seed"; fi
admin "$db" <<SQL
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password' $require;
GRANT SELECT ON \`$db\`.launcher_news TO '$user'@'127.0.0.1';
GRANT UPDATE (likes_count, dislikes_count) ON \`$db\`.launcher_news TO '$user'@'127.0.0.1';
GRANT SELECT ON \`$db\`.launcher_news_author TO '$user'@'127.0.0.1';
GRANT SELECT ON \`$db\`.launcher_news_users TO '$user'@'127.0.0.1';
GRANT SELECT, INSERT, UPDATE, DELETE ON \`$db\`.launcher_news_reaction TO '$user'@'127.0.0.1';
SQL

umask 077
cat >"$out/connection.env" <<ENV
NEWS_DB_HOST=127.0.0.1
NEWS_DB_PORT=$port
NEWS_DB_NAME=$db
NEWS_DB_USER=$user
NEWS_DB_PASSWORD=$password
NEWS_DB_CA=$tls/ca.pem
NEWS_DB_ROGUE_CA=$tls/rogue-ca.pem
NEWS_DB_SOCKET=$sock
NEWS_DB_PID=$pid
ENV
