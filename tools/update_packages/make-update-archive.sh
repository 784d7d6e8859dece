#!/bin/sh
# Makes the .tar.gz a user-folder installation updates from: the whole
# program folder (DovuVuzi, Update, libVornUI.so, engine/, Config/ ...) at
# the archive's top, Config/ver.ini saying VERSION. The folder's logs and
# the user's files are left out; the updater keeps the user's own.
# --version-tool (the build's jrn_version_tool) also gives the programs the
# new version in their version block, which the launcher reports.
#   make-update-archive.sh [--version-tool TOOL] PROGRAM_FOLDER VERSION OUT.tar.gz
set -eu

version_tool=
if [ "${1:-}" = --version-tool ]; then
  version_tool=$2
  shift 2
fi
[ $# -eq 3 ] || { echo "usage: $0 [--version-tool TOOL] PROGRAM_FOLDER VERSION OUT.tar.gz" >&2; exit 2; }
folder=$1 version=$2 out=$3
case $version in
  [0-9]*) ;;
  *) echo "a version starts with a digit: $version" >&2; exit 2 ;;
esac
case $version in
  *[!A-Za-z0-9.+~-]*) echo "unexpected characters in the version" >&2; exit 2 ;;
esac
[ -f "$folder/DovuVuzi" ] || { echo "no DovuVuzi in $folder" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a -- "$folder/." "$work/"
rm -rf -- "$work/Data" "$work/pki" "$work/Update.ini"
find "$work" -maxdepth 1 -name '*_log[0-9][0-9].txt' -delete
mkdir -p "$work/Config"
printf '[basic]\nver=%s\n' "$version" >"$work/Config/ver.ini"
if [ -n "$version_tool" ]; then
  "$(cd "$(dirname "$0")" && pwd)/set-version-block.sh" "$version_tool" "$version" \
    "$work/DovuVuzi" "$work/Update" "$work/BugReport"
fi
case $out in /*) ;; *) out="$PWD/$out" ;; esac
tar --sort=name --owner=0 --group=0 --numeric-owner --hard-dereference \
  -C "$work" -czf "$out" .
