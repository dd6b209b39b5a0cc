# PostgreSQL on loopback in a temporary folder, run as the postgres system user
# (the server refuses root).  Tests read QV_PG_* to reach it.
start_postgres() {
  local bin=/usr/lib/postgresql/15/bin
  local d="$QV_SERVICES_DIR/pg"
  mkdir -p "$d" && chown postgres:postgres "$d"
  export QV_PG_HOST=127.0.0.1
  export QV_PG_PORT="${QV_PG_PORT:-55432}"
  export QV_PG_USER=qorvan
  export QV_PG_PASSWORD=qorvan-test
  export QV_PG_DB=qorvan
  local pwfile="$d/pw"
  echo "$QV_PG_PASSWORD" > "$pwfile"; chown postgres "$pwfile"
  runuser -u postgres -- "$bin/initdb" -D "$d/data" -U "$QV_PG_USER" --pwfile="$pwfile" \
    -A scram-sha-256 -E UTF8 --locale=C.UTF-8 > "$d/initdb.log" 2>&1
  runuser -u postgres -- "$bin/pg_ctl" -D "$d/data" -l "$d/server.log" -w \
    -o "-p $QV_PG_PORT -k $d -c listen_addresses=127.0.0.1 -c max_connections=200 -c fsync=off" start > /dev/null
  PGPASSWORD="$QV_PG_PASSWORD" psql -h 127.0.0.1 -p "$QV_PG_PORT" -U "$QV_PG_USER" -d postgres \
    -qc "CREATE DATABASE $QV_PG_DB" > /dev/null
  echo "postgres: listening on 127.0.0.1:$QV_PG_PORT"
}
stop_postgres() {
  runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$QV_SERVICES_DIR/pg/data" -m fast stop > /dev/null 2>&1 || true
}
