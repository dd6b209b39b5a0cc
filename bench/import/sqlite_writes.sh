#!/usr/bin/env bash
# What the import writes to disk on the embedded database, per input record:
# a fresh workstation in a folder of its own, the generator's input for N
# declarations, then qorvan once per input file (as bench_import runs it),
# each run counted by bench_io_count from the process's /proc/<pid>/io.
# Prints per input file: records, seconds, CPU seconds (user + system, the
# steadier figure on a busy machine), peak memory (MB), and per record the
# bytes of the write calls (wchar), the bytes of the page-cache pages it
# dirtied (write_bytes: what goes to the disk, counted once per 4 KB page
# between two flushes of it; on a tmpfs it stays 0, so run it on a
# disk-backed folder) and the dirtied bytes that a delete cancelled before
# they reached the disk (a file made and removed).
# With --strace (it needs the strace program) the runs go under strace as
# well, and the written bytes and the files made and removed are split by
# file (slower: the times then mean nothing).
# With --wal-frames SECONDS, CU-MEN2 is then imported once more and killed
# after that many seconds, so that its log stays in place: wal_frames.py
# splits the frames of its commits by the table or index they belong to.
#
#   bash bench/import/sqlite_writes.sh [--declarations N] [--seed S] [--dir FOLDER]
#                                      [--build DIR] [--strace] [--wal-frames SECONDS] [--keep]
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="$repo/build" n=50 seed=1 base="${TMPDIR:-/tmp}" trace=0 keep=0 wal_seconds=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --declarations) n="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --dir) base="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --strace) trace=1; shift ;;
    --wal-frames) wal_seconds="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in app/qorvan tools/qorvan-admin bench/bench_gen bench/bench_io_count; do
  [[ -x "$build/$tool" ]] || { echo "missing $build/$tool (build it first)" >&2; exit 2; }
done
echo "$base: $(findmnt -no FSTYPE --target "$base")"

root="$(mktemp -d "$base/qv-writes.XXXXXX")"
[[ $keep == 1 ]] || trap 'rm -rf "$root"' EXIT
export QORVAN_SYSROOT="$root" ODBCSYSINI="$root/odbc"
unset QORVAN_ANSWERS DIVARIV_WS
(umask 077; printf 'Writes-Adm-4471\n' > "$root/admin-password"; printf '5:BENCH:Writes-Op-5521:BENCH\n' > "$root/users")
"$build/tools/qorvan-admin" install --program-drive C --archive-drive D --root MERA-STD \
  --admin AMMINISTRATORE --admin-password-file "$root/admin-password" --users-file "$root/users" \
  --dictionary "$build/dictionary/out" > /dev/null
mkdir -p "$root/gen"
"$build/bench/bench_gen" --out "$root/gen" --declarations "$n" --seed "$seed" > /dev/null
mkdir -p "$root/drives/c/IMPORT" "$root/trace"

# Counters of one log line: "name=value" fields.
field() { sed -n "s/.* $1=\([0-9]*\).*/\1/p" <<< "$2"; }

declare -A length=([CU-ANA]=940 [PERC-ANA]=331 [CU-MEN1]=45 [CU-MEN2]=140)
printf '%-9s %8s %8s %8s %7s %10s %12s %10s\n' file records seconds cpu_s rss_mb wchar/rec write_b/rec cancel/rec
total_records=0 total_w=0 total_wb=0 total_c=0 total_s=0 total_cpu=0 peak=0
for f in CU-ANA PERC-ANA CU-MEN1 CU-MEN2; do
  rm -f "$root"/drives/c/IMPORT/*
  cp "$root/gen/$f" "$root/drives/c/IMPORT/$f"
  records=$(( $(stat -c %s "$root/gen/$f") / (${length[$f]} + 2) ))
  wrap=()
  [[ $trace == 1 ]] && wrap=(strace -f -y -qq -o "$root/trace/$f"
    -e trace=write,pwrite64,writev,pwritev,fsync,fdatasync,unlink,unlinkat,rename,renameat,link,linkat,openat)
  log="$root/io-$f.log"
  start=$EPOCHREALTIME
  (cd "$root/drives/c/MERA-STD/2023/CU-2023" &&
    QV_IO_LOG="$log" "$build/bench/bench_io_count" ${wrap[@]+"${wrap[@]}"} "$build/app/qorvan" C D 'C:\IMPORT' 1 0 5 \
      > /dev/null 2>&1) || echo "qorvan ended with status $? on $f" >&2
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
  line="$(cat "$log")"
  # Under strace the counted process is strace: its child's figures are in the trace.
  w=$(field wchar "$line") wb=$(field write_bytes "$line") c=$(field cancelled_write_bytes "$line")
  cpu=$(field cpu_ms "$line") rss=$(field maxrss_kb "$line")
  printf '%-9s %8d %8.2f %8.2f %7.1f %10d %12d %10d\n' "$f" "$records" "$seconds" "$((cpu))e-3" "$((rss))e-3" \
    $((w / records)) $((wb / records)) $((c / records))
  total_records=$((total_records + records)) total_w=$((total_w + w)) total_wb=$((total_wb + wb)) total_c=$((total_c + c))
  total_cpu=$((total_cpu + cpu)) peak=$((rss > peak ? rss : peak))
  total_s=$(awk -v a="$total_s" -v b="$seconds" 'BEGIN { print a + b }')
done
printf '%-9s %8d %8.2f %8.2f %7.1f %10d %12d %10d\n' total "$total_records" "$total_s" "$((total_cpu))e-3" \
  "$((peak))e-3" $((total_w / total_records)) $((total_wb / total_records)) $((total_c / total_records))

if [[ $trace == 1 ]]; then
  for f in CU-ANA PERC-ANA CU-MEN1 CU-MEN2; do
    records=$(( $(stat -c %s "$root/gen/$f") / (${length[$f]} + 2) ))
    echo "$f, per input record (bytes written, or calls):"
    # Paths shortened to the workstation's; lock files of one kind counted together.
    sed -e "s#$root#ROOT#g" -e 's#/[^/<"]*\.ope\([>"]\)#/*.ope\1#g' -e 's#/\.qorvan-spare-[^/<>"]*#/.qorvan-spare-*#g' \
      "$root/trace/$f" | awk -v n="$records" '
      match($0, /^[0-9]+ +([a-z0-9]+)\(/) {
        call = $0; sub(/^[0-9]+ +/, "", call); sub(/\(.*/, "", call)
        ret = $0; sub(/.*= /, "", ret); ret += 0
        path = ""
        if (match($0, /<[^>]*>/)) path = substr($0, RSTART + 1, RLENGTH - 2)
        if (call ~ /^(write|pwrite64|writev|pwritev)$/) { if (ret > 0) bytes[path] += ret; next }
        # The path named (for a link, the new name: the last one).
        rest = $0
        while (match(rest, /"[^"]*"/)) { path = substr(rest, RSTART + 1, RLENGTH - 2); rest = substr(rest, RSTART + RLENGTH) }
        if (call == "openat" && $0 !~ /O_CREAT/) next
        if (call == "openat") call = "create"
        calls[call " " path]++
      }
      END {
        for (p in bytes) printf "  %10.1f bytes  %s\n", bytes[p] / n, p
        for (c in calls) printf "  %10.3f calls  %s\n", calls[c] / n, c
      }' | sort -k2,2 -k1,1nr
  done
fi
if [[ $wal_seconds != 0 ]]; then
  echo "CU-MEN2 once more, killed after $wal_seconds s: the log frames of its commits"
  printf '\n[Import]\nRefuseSameFiles=0\n' >> "$root/qorvan.ini"
  (cd "$root/drives/c/MERA-STD/2023/CU-2023" &&
    timeout -s KILL "$wal_seconds" "$build/app/qorvan" C D 'C:\IMPORT' 1 0 5 > /dev/null 2>&1) || true
  python3 "$repo/bench/import/wal_frames.py" "$root/drives/d/MERA-STD/qxstudio.db"
fi
[[ $keep == 1 ]] && echo "workstation kept: $root"
exit 0
