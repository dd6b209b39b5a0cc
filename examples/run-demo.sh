#!/usr/bin/env bash
# The demo: installs the Debian packages that are missing, builds the two
# programs and the dictionary, lays out a fresh demo workstation (embedded
# database) with qorvan-admin install, imports the example files of
# examples/input and prints the transfer report; then shows an import refused
# because an input file carries an extension, and a few archive records read
# back with qorvan-admin dump.  Exit status 0 only when the first import
# succeeded, the second was refused and the payee was read back.
#
#   bash examples/run-demo.sh            (workstation in build/demo-root, made anew)
#   QV_DEMO_ROOT=/some/dir bash examples/run-demo.sh
#   QV_DEMO_PREFIX=/usr bash examples/run-demo.sh
#
# QV_DEMO_PREFIX runs the installed programs, PREFIX/bin/qorvan and
# PREFIX/bin/qorvan-admin, without building anything and without
# --dictionary, so the installer finds PREFIX/share/qorvan by itself.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

source examples/demo-common.sh
if [[ -n "${QV_DEMO_PREFIX:-}" ]]; then
  build="${QV_BUILD_DIR:-$PWD/build}"
  qorvan="$QV_DEMO_PREFIX/bin/qorvan"
  admin="$QV_DEMO_PREFIX/bin/qorvan-admin"
  dictionary=()
  for program in "$qorvan" "$admin"; do
    [[ -x "$program" ]] || { echo "run-demo.sh: $program is missing (QV_DEMO_PREFIX=$QV_DEMO_PREFIX)" >&2; exit 1; }
  done
else
  demo_build qorvan qorvan-admin dictionary_files
  qorvan="$build/app/qorvan"
  admin="$build/tools/qorvan-admin"
  dictionary=(--dictionary "$build/dictionary/out")
fi

root="${QV_DEMO_ROOT:-$build/demo-root}"
rm -rf "$root"
mkdir -p "$root"
export QORVAN_SYSROOT="$root"
unset QORVAN_ANSWERS DIVARIV_WS ODBCSYSINI

# Passwords never on a command line: the administrator's on standard input,
# the user's in a users file that is a pipe (nothing written to disk).
secret | "$admin" install --program-drive C --archive-drive D --root MERA-STD \
  --admin AMMINISTRATORE --password-stdin --users-file <(echo "5:DEMO:$(secret):DEMO") \
  "${dictionary[@]}"

# The program runs from its program folder (the current directory tells user
# management where the installation lies), user 5 given on the command line.
program_folder="$root/drives/c/MERA-STD/2023/CU-2023"
report="$root/drives/d/MERA-STD/2023/CU-2023/ARCHIVI/LOG/QORMD005.TXT"
unexpected=()
run_import() {  # $1 = the import folder as the program sees it (C:\...), $2 = the exit status expected
  local status=0
  (cd "$program_folder" && "$qorvan" C D "$1" 1 0 5 2>> "$root/demo-messages.log") || status=$?
  echo
  echo "== qorvan C D $1 1 0 5  (exit status $status), transfer report:"
  iconv -f WINDOWS-1252 -t UTF-8 "$report"
  [[ $status -eq $2 ]] || unexpected+=("qorvan C D $1 1 0 5 ended with exit status $status, not $2")
}

mkdir -p "$root/drives/c/EXP" "$root/drives/c/EXP2"
cp examples/input/* "$root/drives/c/EXP/"
run_import 'C:\EXP' 0

# Refused as a whole (exit status 1): PERC-ANA.TXT carries an extension.
cp examples/extension/* "$root/drives/c/EXP2/"
run_import 'C:\EXP2' 1
grep -q "con estensione" "$report" || unexpected+=("the report of C:\EXP2 does not name the file with an extension")

echo
echo "== qorvan-admin dump --archive 001 --table 004 (the first payee):"
"$admin" dump --archive 001 --table 004 --drive D --program-drive C > "$root/payees.jsonl"
head -n 1 "$root/payees.jsonl"
[[ -s "$root/payees.jsonl" ]] || unexpected+=("no payee was read back from archive 001")
echo
echo "Workstation: $root (messages of the runs: $root/demo-messages.log and $root/run/messages.log)"
if ((${#unexpected[@]})); then
  printf 'run-demo.sh: %s\n' "${unexpected[@]}" >&2
  exit 1
fi
