#!/usr/bin/env bash
# The demo: installs the Debian packages that are missing, builds the two
# programs and the dictionary, lays out a fresh demo workstation (embedded
# database) with qorvan-admin install, imports the example files of
# examples/input and prints the transfer report; then shows an import refused
# because an input file carries an extension, and a few archive records read
# back with qorvan-admin dump.
#
#   bash examples/run-demo.sh            (workstation in build/demo-root, made anew)
#   QV_DEMO_ROOT=/some/dir bash examples/run-demo.sh
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

source examples/demo-common.sh
demo_build qorvan qorvan-admin dictionary_files

root="${QV_DEMO_ROOT:-$build/demo-root}"
rm -rf "$root"
mkdir -p "$root"
export QORVAN_SYSROOT="$root"
unset QORVAN_ANSWERS DIVARIV_WS ODBCSYSINI

# Passwords never on a command line: the administrator's on standard input,
# the user's in a users file that is a pipe (nothing written to disk).
secret | "$build/tools/qorvan-admin" install --program-drive C --archive-drive D --root MERA-STD \
  --admin AMMINISTRATORE --password-stdin --users-file <(echo "5:DEMO:$(secret):DEMO") \
  --dictionary "$build/dictionary/out"

# The program runs from its program folder (the current directory tells user
# management where the installation lies), user 5 given on the command line.
program_folder="$root/drives/c/MERA-STD/2023/CU-2023"
report="$root/drives/d/MERA-STD/2023/CU-2023/ARCHIVI/LOG/QORMD005.TXT"
run_import() {  # $1 = the import folder as the program sees it (C:\...)
  local status=0
  (cd "$program_folder" && "$build/app/qorvan" C D "$1" 1 0 5 2>> "$root/demo-messages.log") || status=$?
  echo
  echo "== qorvan C D $1 1 0 5  (exit status $status), transfer report:"
  iconv -f WINDOWS-1252 -t UTF-8 "$report"
}

mkdir -p "$root/drives/c/EXP" "$root/drives/c/EXP2"
cp examples/input/* "$root/drives/c/EXP/"
run_import 'C:\EXP'

cp examples/extension/* "$root/drives/c/EXP2/"
run_import 'C:\EXP2'

echo
echo "== qorvan-admin dump --archive 001 --table 004 (the first payee):"
"$build/tools/qorvan-admin" dump --archive 001 --table 004 --drive D --program-drive C > "$root/payees.jsonl"
head -n 1 "$root/payees.jsonl"
echo
echo "Workstation: $root (messages of the runs: $root/demo-messages.log and $root/run/messages.log)"
