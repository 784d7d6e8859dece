#!/usr/bin/env bash
# Installs the profilers the docs' measurements use (perf for where the
# time goes, heaptrack for the heap). Not needed to build or test.
# Idempotent.
set -euo pipefail

PACKAGES=(linux-perf heaptrack)

source "$(dirname "$0")/apt-packages.sh"
install_missing "${PACKAGES[@]}"
