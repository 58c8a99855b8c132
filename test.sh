#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh

install_packages
configure_and_build build
ctest --test-dir build --output-on-failure -j"$(nproc)"
