#!/usr/bin/env bash
# The shared-archives demo: two workstations of one office on one set of
# archives kept by a PostgreSQL server.  Installs the Debian packages that are
# missing, builds, starts a PostgreSQL server of its own on loopback (in a
# temporary folder, stopped at the end), installs the first workstation on it
# (which creates the studio database and loads the reference tables), joins
# the second one to the first one's shared archive drive, imports on both at
# once (the example files on the first, a generated set on the second) and
# prints both transfer reports.
#
#   bash examples/run-shared-demo.sh      (workstations in build/shared-demo, made anew)
#
# Exits non-zero when a step fails or an import does not end with status 0.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

source examples/demo-common.sh
demo_build qorvan qorvan-admin dictionary_files bench_gen

demo="${QV_SHARED_DEMO_ROOT:-$build/shared-demo}"
rm -rf "$demo"
mkdir -p "$demo"
unset QORVAN_ANSWERS DIVARIV_WS ODBCSYSINI PGPASSWORD PGPASSFILE PGSERVICE

# The office's server: its own folder and port, stopped when the demo ends.
export QV_SERVICES_DIR="$(mktemp -d /tmp/qorvan-shared-demo.XXXXXX)"
chmod 755 "$QV_SERVICES_DIR"
export QV_PG_PORT="${QV_SHARED_DEMO_PORT:-55439}"
export QV_PG_PASSWORD="$(secret)"
source .ci/services/postgres.sh
trap 'stop_postgres; rm -rf "$QV_SERVICES_DIR"' EXIT
start_postgres

# Every workstation maps its archive drive D: to this folder (on several
# computers: the same share, mounted on each).
shared="$demo/shared-d"
admin="$build/tools/qorvan-admin"

echo
echo "== workstation 1: qorvan-admin install --postgres 127.0.0.1:$QV_PG_PORT ... (password from PGPASSWORD)"
secret | PGPASSWORD="$QV_PG_PASSWORD" QORVAN_SYSROOT="$demo/ws1" "$admin" install \
  --archive-drive-folder "$shared" --admin AMMINISTRATORE --password-stdin \
  --users-file <(echo "5:ROSSI:$(secret):STUDIO"; echo "6:BIANCHI:$(secret):STUDIO") \
  --postgres "127.0.0.1:$QV_PG_PORT" --pg-user "$QV_PG_USER" --pg-database QXSTUDIO-DEMO \
  --dictionary "$build/dictionary/out"

echo
echo "== workstation 2: qorvan-admin install --join --archive-drive-folder $shared"
PGPASSWORD="$QV_PG_PASSWORD" QORVAN_SYSROOT="$demo/ws2" "$admin" install --join \
  --archive-drive-folder "$shared" --dictionary "$build/dictionary/out"

# The input: the example files on the first, a generated set on the second.
mkdir -p "$demo/ws1/drives/c/EXP" "$demo/ws2/drives/c/EXP"
cp examples/input/* "$demo/ws1/drives/c/EXP/"
"$build/bench/bench_gen" --out "$demo/ws2/drives/c/EXP" --declarations 2 --seed 7 \
  --min-payees 3 --max-payees 4 > /dev/null

# Both at once, each for its own user, run from its program folder.  The
# imports find the server's password in their workstation's pgpass file.
import_on() {  # $1 = workstation, $2 = user
  local root="$demo/ws$1"
  (cd "$root/drives/c/MERA-STD/2023/CU-2023" &&
    QORVAN_SYSROOT="$root" "$build/app/qorvan" C D 'C:\EXP' 1 0 "$2" 2> "$demo/ws$1.err")
}
status1=0 status2=0
import_on 1 5 & pid1=$!
import_on 2 6 & pid2=$!
wait "$pid1" || status1=$?
wait "$pid2" || status2=$?

reports="$shared/MERA-STD/2023/CU-2023/ARCHIVI/LOG"
for ws in 1 2; do
  user=$((ws + 4))
  status_var="status$ws"
  echo
  echo "== workstation $ws: qorvan C D C:\\EXP 1 0 $user  (exit status ${!status_var}), transfer report:"
  iconv -f WINDOWS-1252 -t UTF-8 "$reports/QORMD00$user.TXT"
  [[ -s "$demo/ws$ws.err" ]] && { echo "-- messages:"; cat "$demo/ws$ws.err"; }
done
echo
echo "Workstations: $demo/ws1 and $demo/ws2, shared archive drive: $shared"
[[ $status1 -eq 0 && $status2 -eq 0 ]]
