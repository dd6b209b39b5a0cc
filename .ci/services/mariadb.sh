# MariaDB on loopback in a temporary folder.  mariadbd refuses to run as root:
# started by root it drops to the mysql system user (--user=mysql).  The
# tests reach it through QV_MARIADB_* (user and database created here).
start_mariadb() {
  local d="$QV_SERVICES_DIR/mariadb"
  mkdir -p "$d" && chown mysql:mysql "$d"
  export QV_MARIADB_HOST=127.0.0.1
  export QV_MARIADB_PORT="${QV_MARIADB_PORT:-53306}"
  export QV_MARIADB_USER=qorvan
  export QV_MARIADB_PASSWORD=qorvan-test
  export QV_MARIADB_DB=qorvan
  mariadb-install-db --no-defaults --user=mysql --datadir="$d/data" \
    --auth-root-authentication-method=socket > "$d/install.log" 2>&1
  mariadbd --no-defaults --user=mysql --datadir="$d/data" --socket="$d/mysqld.sock" \
    --port="$QV_MARIADB_PORT" --bind-address=127.0.0.1 --skip-name-resolve \
    --pid-file="$d/mariadbd.pid" --log-error="$d/server.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-flush-log-at-trx-commit=0 > /dev/null 2>&1 &
  echo $! > "$d/launcher.pid"
  local i
  for i in $(seq 1 120); do
    mariadb --no-defaults -S "$d/mysqld.sock" -u root -e 'SELECT 1' > /dev/null 2>&1 && break
    sleep 0.5
  done
  mariadb --no-defaults -S "$d/mysqld.sock" -u root > /dev/null <<SQL
CREATE USER '$QV_MARIADB_USER'@'127.0.0.1' IDENTIFIED BY '$QV_MARIADB_PASSWORD';
CREATE USER '$QV_MARIADB_USER'@'localhost' IDENTIFIED BY '$QV_MARIADB_PASSWORD';
GRANT ALL PRIVILEGES ON *.* TO '$QV_MARIADB_USER'@'127.0.0.1';
GRANT ALL PRIVILEGES ON *.* TO '$QV_MARIADB_USER'@'localhost';
CREATE DATABASE \`$QV_MARIADB_DB\`;
SQL
  echo "mariadb: listening on 127.0.0.1:$QV_MARIADB_PORT"
}
stop_mariadb() {
  local d="$QV_SERVICES_DIR/mariadb"
  local pid=""
  [[ -f "$d/mariadbd.pid" ]] && pid="$(cat "$d/mariadbd.pid")"
  [[ -z "$pid" && -f "$d/launcher.pid" ]] && pid="$(cat "$d/launcher.pid")"
  [[ -n "$pid" ]] || return 0
  kill "$pid" 2> /dev/null || return 0
  local i
  for i in $(seq 1 60); do
    kill -0 "$pid" 2> /dev/null || return 0
    sleep 0.5
  done
}
