#!/bin/sh
# keep-debug-file.sh <ELF file> <debug folder>
# Copies the file's debug information to <debug folder>/.build-id/<xx>/<rest>.debug,
# named by its GNU build id: the layout gdb, lldb and elfutils search, and
# the one Debian's -dbgsym packages use under /usr/lib/debug. The file
# itself is left as it is (the .deb strips its own copy; the build id stays).
set -eu
file=$1
root=$2
id=$(readelf -n "$file" | sed -n 's/.*Build ID: \([0-9a-f][0-9a-f]*\).*/\1/p' | head -n 1)
if [ -z "$id" ]; then
  echo "keep-debug-file: $file has no GNU build id" >&2
  exit 1
fi
dir="$root/.build-id/$(printf '%s' "$id" | cut -c1-2)"
rest=$(printf '%s' "$id" | cut -c3-)
mkdir -p "$dir"
objcopy --only-keep-debug "$file" "$dir/$rest.debug.tmp"
mv -f "$dir/$rest.debug.tmp" "$dir/$rest.debug"
