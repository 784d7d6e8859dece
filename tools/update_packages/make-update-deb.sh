#!/bin/sh
# Makes the .deb of a newer (or, for tests, an unfit) build from a built
# one, without compiling again: its control Version becomes "<version>-1"
# and the program folder's Config/ver.ini says <version>.
#   make-update-deb.sh [--package NAME] [--arch ARCH] [--version-tool TOOL] IN.deb VERSION OUT.deb
# --package and --arch give the packages the updater must refuse;
# --version-tool (the build's jrn_version_tool) also gives the programs
# the new version in their version block, which the launcher reports.
set -eu

package=
arch=
version_tool=
here=$(cd "$(dirname "$0")" && pwd)
while [ $# -gt 0 ]; do
  case $1 in
    --package) package=$2; shift 2 ;;
    --arch) arch=$2; shift 2 ;;
    --version-tool) version_tool=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 3 ] || { echo "usage: $0 [--package NAME] [--arch ARCH] IN.deb VERSION OUT.deb" >&2; exit 2; }
in=$1 version=$2 out=$3
case $version in
  [0-9]*) ;;
  *) echo "a version starts with a digit: $version" >&2; exit 2 ;;
esac
case $version$package$arch in
  *[!A-Za-z0-9.+~-]*) echo "unexpected characters in the version, name or architecture" >&2; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg-deb -R -- "$in" "$root"

control="$root/DEBIAN/control"
sed -i "s/^Version: .*/Version: $version-1/" "$control"
[ -z "$package" ] || sed -i "s/^Package: .*/Package: $package/" "$control"
[ -z "$arch" ] || sed -i "s/^Architecture: .*/Architecture: $arch/" "$control"

found=0
for ini in "$root"/usr/lib/*/Config/ver.ini; do
  [ -f "$ini" ] || continue
  printf '[basic]\nver=%s\n' "$version" >"$ini"
  found=1
done
[ $found -eq 1 ] || { echo "no program folder with Config/ver.ini in $in" >&2; exit 1; }
if [ -n "$version_tool" ]; then
  "$here/set-version-block.sh" "$version_tool" "$version" "$root"/usr/lib/*/DovuVuzi \
    "$root"/usr/lib/*/Update "$root"/usr/lib/*/BugReport
fi

if [ -f "$root/DEBIAN/md5sums" ]; then
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort |
     while IFS= read -r f; do md5sum -- "$f"; done) >"$root/DEBIAN/md5sums"
fi
dpkg-deb -b --root-owner-group "$root" "$out" >/dev/null
