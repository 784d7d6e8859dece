#!/bin/sh
# Gives built programs another version in their version block (the
# ".jrn_version" section the launcher reads its file version from), without
# compiling again. The new block must have the old one's size, which holds
# for versions of the same length (1.0.0.1 -> 1.0.0.2).
#   set-version-block.sh VERSION_TOOL VERSION PROGRAM...
# VERSION_TOOL is the build's tools/jrn_version_tool.
set -eu

[ $# -ge 3 ] || { echo "usage: $0 VERSION_TOOL VERSION PROGRAM..." >&2; exit 2; }
tool=$1 version=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in "$@"; do
  old="$work/old.bin" new="$work/new.bin"
  objcopy -O binary --only-section=.jrn_version -- "$program" "$old" 2>/dev/null || continue
  [ -s "$old" ] || continue
  "$tool" "$new" "$version" "$(basename -- "$program")"
  if [ "$(wc -c <"$old")" -ne "$(wc -c <"$new")" ]; then
    echo "the version block of $program would change its size; use a version of the same length" >&2
    exit 1
  fi
  objcopy --update-section .jrn_version="$new" -- "$program" "$work/patched"
  cat "$work/patched" >"$program"
done
