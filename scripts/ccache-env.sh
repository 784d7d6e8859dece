# Sourced by the build scripts: objects are shared between build folders and
# between clones at any path. Paths inside objects are relative (the compile
# options' prefix maps), so the folder a clone sits in is kept out of the hash.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# A header is hashed once per build, not once for every object including it.
export CCACHE_INODECACHE=${CCACHE_INODECACHE:-true}
