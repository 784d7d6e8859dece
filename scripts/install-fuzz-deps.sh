#!/usr/bin/env bash
# Installs Debian's clang with libFuzzer and the sanitizer runtimes, for
# scripts/fuzz.sh and the sanitizer builds. Idempotent.
set -euo pipefail

PACKAGES=(clang libclang-rt-14-dev llvm)

source "$(dirname "$0")/apt-packages.sh"
install_missing "${PACKAGES[@]}"
