#!/bin/sh
# symbolize-dump.sh <dump.dmp> <debug folder>...
# Prints the stack of every thread the minidump holds, with function names
# and file:line, read by lldb (Debian's lldb package) with the debug files
# of the build that crashed: folders laid out by GNU build id
# (<folder>/.build-id/<xx>/<rest>.debug), such as <build>/debug or
# /usr/lib/debug. lldb matches each module of the dump to its debug file by
# the build id the dump records; the module list after the stacks shows
# which debug file each module got.
set -eu
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 <dump.dmp> <debug folder>..." >&2
  exit 2
fi
dump=$1
shift
lldb_bin=$(command -v lldb || command -v lldb-14 || true)
if [ -z "$lldb_bin" ]; then
  echo "symbolize-dump: lldb is not installed (scripts/install-deps.sh)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/before.lldb"
: >"$work/after.lldb"
for root in "$@"; do
  [ -d "$root" ] || { echo "symbolize-dump: no folder $root" >&2; exit 2; }
  printf 'settings append target.debug-file-search-paths "%s"\n' "$root" >>"$work/before.lldb"
  # Modules the dump names but lldb cannot find on this machine get their
  # debug file by build id.
  if [ -d "$root/.build-id" ]; then
    find "$root/.build-id" -name '*.debug' -type f | sort | while IFS= read -r file; do
      printf 'target symbols add "%s"\n' "$file" >>"$work/after.lldb"
    done
  fi
done
cat >>"$work/after.lldb" <<'LLDB'
thread backtrace all
image list
LLDB
# Debug files of modules this dump does not hold fail to add: "-e false"
# goes on with the rest, and lldb's complaints stay out of the output.
"$lldb_bin" --batch --no-lldbinit -O "command source -e false \"$work/before.lldb\"" \
  --core "$dump" -o "command source -e false \"$work/after.lldb\"" \
  2>"$work/errors" || { cat "$work/errors" >&2; exit 1; }
