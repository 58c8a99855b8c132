#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs the whole test suite:
#   1. the ordinary build (build/), with the end-to-end and valgrind runs;
#   2. the browser build (build-web/): the node renderer against the native one
#      on 1,000 generated scripts, and the page in a headless chromium;
#   3. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/);
#   4. each fuzzer for a bounded time on its seed corpus (build-fuzz/, clang).
# ZARKEL_FUZZ_SECONDS sets the time per fuzzer (default 60; 0 skips the fuzzing).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh

install_packages "${ZARKEL_BUILD_PACKAGES[@]}" "${ZARKEL_TEST_PACKAGES[@]}" "${ZARKEL_WEB_PACKAGES[@]}"
install_node_tools

step() { printf '\n=== %s\n' "$*"; }

step "Build and test"
configure_and_build build -DZARKEL_TESTS=ON -DZARKEL_BENCHMARKS=ON
ctest --test-dir build --output-on-failure -j"$(nproc)"

step "Build the browser version and test it against the native one"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
configure_and_build_web build-web -DZARKEL_TESTS=ON -DZARKEL_NATIVE_RENDER="$PWD/build/zarkel-render"
ctest --test-dir build-web --output-on-failure

step "Build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build build-asan -DZARKEL_TESTS=ON -DZARKEL_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

seconds=${ZARKEL_FUZZ_SECONDS:-60}
if [ "$seconds" -gt 0 ] && [ -f tests/fuzz/CMakeLists.txt ]; then
  step "Fuzz for ${seconds}s per target"
  CC=clang CXX=clang++ configure_and_build build-fuzz -DZARKEL_FUZZ=ON -DZARKEL_SANITIZE=ON
  scripts/run_fuzzers.sh build-fuzz "$seconds"
fi
