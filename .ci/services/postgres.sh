# PostgreSQL on loopback in a temporary folder.  The server refuses to run as
# root: started by root it runs as the postgres system user, otherwise as the
# user who starts it.  Tests read QV_PG_* to reach it.  QV_PG_PORT and
# QV_PG_PASSWORD may be set beforehand (the demos start a server of their own).
pg_as_owner() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}
start_postgres() {
  local bin=/usr/lib/postgresql/15/bin
  local d="$QV_SERVICES_DIR/pg"
  mkdir -p "$d"
  [[ $(id -u) -eq 0 ]] && chown postgres:postgres "$d"
  export QV_PG_HOST=127.0.0.1
  export QV_PG_PORT="${QV_PG_PORT:-55432}"
  export QV_PG_USER=qorvan
  export QV_PG_PASSWORD="${QV_PG_PASSWORD:-qorvan-test}"
  export QV_PG_DB=qorvan
  local pwfile="$d/pw"
  echo "$QV_PG_PASSWORD" > "$pwfile"
  [[ $(id -u) -eq 0 ]] && chown postgres "$pwfile"
  pg_as_owner "$bin/initdb" -D "$d/data" -U "$QV_PG_USER" --pwfile="$pwfile" \
    -A scram-sha-256 -E UTF8 --locale=C.UTF-8 > "$d/initdb.log" 2>&1
  rm -f "$pwfile"
  pg_as_owner "$bin/pg_ctl" -D "$d/data" -l "$d/server.log" -w \
    -o "-p $QV_PG_PORT -k $d -c listen_addresses=127.0.0.1 -c max_connections=200 -c fsync=off" start > /dev/null
  PGPASSWORD="$QV_PG_PASSWORD" psql -h 127.0.0.1 -p "$QV_PG_PORT" -U "$QV_PG_USER" -d postgres \
    -qc "CREATE DATABASE $QV_PG_DB" > /dev/null
  echo "postgres: listening on 127.0.0.1:$QV_PG_PORT"
}
stop_postgres() {
  pg_as_owner /usr/lib/postgresql/15/bin/pg_ctl -D "$QV_SERVICES_DIR/pg/data" -m fast stop > /dev/null 2>&1 || true
}
