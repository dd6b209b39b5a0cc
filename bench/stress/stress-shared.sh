#!/usr/bin/env bash
# Stress of shared archives on PostgreSQL: the four-workstation runs of the
# concurrency tests (10 generated declarations per workstation; different
# input sets, then the same files on all four) repeated RUNS times (20 by
# default), each on a fresh database.  Prints, run by run and in total, the
# workstations that did not end with status 0 and the records lost
# (declarations, payees, sections, rows, and rows without their payee).
# Starts a PostgreSQL server of its own unless QV_PG_HOST names one.
#
#   bash bench/stress/stress-shared.sh [RUNS]
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-20}"
build="${QV_BUILD_DIR:-$repo/build}"
cd "$repo"
bash .ci/install-deps
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target test_app_concurrency qorvan qorvan-admin bench_gen dictionary_files > /dev/null

if [[ -z "${QV_PG_HOST:-}" ]]; then
  export QV_SERVICES_DIR="$(mktemp -d /tmp/qorvan-stress.XXXXXX)"
  chmod 755 "$QV_SERVICES_DIR"
  export QV_PG_PORT="${QV_STRESS_PORT:-55441}"
  source .ci/services/postgres.sh
  trap 'stop_postgres; rm -rf "$QV_SERVICES_DIR"' EXIT
  start_postgres
fi

out="$(mktemp -d /tmp/qorvan-stress-out.XXXXXX)"
sum() {  # the values of property $1 in the XML output $2, added up
  { grep -o "<property name=\"$1\" value=\"[0-9]*\"" "$2" 2> /dev/null || true; } |
    sed 's/.*value="//; s/"//' | awk '{s += $1} END {print s + 0}'
}
total_stopped=0 total_lost=0 failed_runs=0
for run in $(seq 1 "$runs"); do
  xml="$out/run-$run.xml"
  start=$(date +%s)
  if CI=true "$build/tests/test_app_concurrency" --gtest_filter='*FourWorkstations*Postgres*' \
      --gtest_output="xml:$xml" > "$out/run-$run.log" 2>&1; then result=passed; else result=FAILED; failed_runs=$((failed_runs + 1)); fi
  stopped=$(sum stopped "$xml")
  lost=0
  for p in lost_declarations lost_payees lost_sections lost_rows rows_without_payee; do
    lost=$((lost + $(sum "$p" "$xml")))
  done
  total_stopped=$((total_stopped + stopped))
  total_lost=$((total_lost + lost))
  printf 'run %2d: %s in %3d s, workstations stopped %d, records lost %d\n' "$run" "$result" \
    $(( $(date +%s) - start )) "$stopped" "$lost"
done
echo "total: $runs runs of 4 workstations x 2 (different sets, same files): $failed_runs failed," \
  "$total_stopped workstations stopped, $total_lost records lost (logs: $out)"
[[ $failed_runs -eq 0 && $total_stopped -eq 0 && $total_lost -eq 0 ]]
