#!/usr/bin/env bash
# Times CI the way a CI machine meets it: a fresh clone at a path no build
# has used, then .ci/run in it, then the table of step times.
#   scripts/ci-timing.sh cold [commit]   with an empty object cache
#   scripts/ci-timing.sh warm [commit]   with the cache the last run left
# commit defaults to this clone's HEAD (uncommitted changes are not timed);
# an older commit gives the figures from before a change. The Debian
# packages must already be installed. The package step installs and purges
# the .deb, so nothing else may use the package at the same time.
#   JRN_TIMING_DIR   where clones, logs and the cache go (/var/tmp/jrn-ci-timing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
commit=$(git -C "$root" rev-parse "${2:-HEAD}")
case $mode in
  cold|warm) ;;
  *) echo "usage: $0 cold|warm [commit]" >&2; exit 2 ;;
esac
top=${JRN_TIMING_DIR:-/var/tmp/jrn-ci-timing}
cache=$top/ccache
mkdir -p "$top"

if [ "$mode" = cold ]; then
  rm -rf "$cache"
elif [ ! -d "$cache" ]; then
  echo "no cache from an earlier run in $cache: run '$0 cold' first" >&2
  exit 2
fi
mkdir -p "$cache"
# Release, both sanitizer builds and the hand-made ones of a day must fit.
CCACHE_DIR=$cache ccache --max-size 20G >/dev/null

# A new path each time, so a hit proves objects are shared across clones.
clone=$(mktemp -d "$top/clone-$mode-XXXXXX")
git clone -q --no-hardlinks "$root" "$clone"
git -C "$clone" checkout -q --detach "$commit"
log=$clone.log
echo "-- $mode run of $(git -C "$clone" log -1 --format='%h %s') in $clone"

export CCACHE_DIR=$cache
# The clone's scripts pick their own base folder.
unset CCACHE_BASEDIR CCACHE_NOHASHDIR
ccache -z >/dev/null
status=0
"$clone/.ci/run" >"$log" 2>&1 || status=$?

echo "-- steps ($mode, full log: $log)"
if grep -q '^== step times$' "$log"; then
  sed -n '/^== step times$/,$p' "$log" | tail -n +2
else
  # Runs from before the table: each step's closing line.
  grep -E '^== .*: (passed in|FAILED after) [0-9]+ s$|^== total: ' "$log" || true
fi
echo "-- object cache"
ccache -s | sed -n '/Hits:/,/Misses:/p'
# The objects stay in the cache; the build folders are not needed again
# (the steps' logs are).
find "$clone" -maxdepth 1 -name 'build*' ! -name build-ci-logs -exec rm -rf {} +
exit $status
