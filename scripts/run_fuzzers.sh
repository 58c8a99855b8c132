#!/usr/bin/env bash
# Runs each libFuzzer target for a while and fails on the first defect.
#
#   scripts/run_fuzzers.sh [BUILD_DIR] [SECONDS]
#   scripts/run_fuzzers.sh [SECONDS]
#
# BUILD_DIR is a build configured with clang and -DZARKEL_FUZZ=ON (best also
# -DZARKEL_SANITIZE=ON) in which the targets are built; without it, the
# environment variable BUILD names it, else build-fuzz in the repository. A
# lone number is taken as SECONDS, the time per target (default 60).
#
# Each target starts from a copy of its seed corpus in tests/fuzz/corpus/, in
# a temporary folder, so the repository's corpus never grows. The run fails
# (exit 1) when any target crashes, leaks, runs out of memory or time
# (-timeout=10 per input, -rss_limit_mb=2048); the input that did it is kept
# in BUILD_DIR/fuzz-artifacts/. One summary line per target gives the number
# of inputs it executed.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)

build=${BUILD:-build-fuzz}
seconds=60
if [ $# -ge 1 ] && [[ ! $1 =~ ^[0-9]+$ ]]; then
  build=$1
  shift
fi
if [ $# -ge 1 ]; then
  if [[ ! $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [BUILD_DIR] [SECONDS]" >&2
    exit 2
  fi
  seconds=$1
fi
# A relative BUILD_DIR is taken from the current folder, else from the repository.
[ -d "$build" ] || build="$root/$build"
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")
cd "$root"

targets=(script_fuzz raster_fuzz)
for target in "${targets[@]}"; do
  if [ ! -x "$build/$target" ]; then
    echo "$build/$target is missing: configure with CC=clang CXX=clang++ -DZARKEL_FUZZ=ON" \
         "-DZARKEL_SANITIZE=ON and build ${targets[*]}" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

failed=0
summary=()
for target in "${targets[@]}"; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/"${target%_fuzz}"/* "$corpus"/ 2>/dev/null
  log="$work/$target.log"
  "$build/$target" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    summary+=("$target: ${runs:-0} inputs executed in ${seconds}s, no defect")
  else
    failed=1
    summary+=("$target: FAILED (exit $status) after ${runs:-?} inputs; input kept in $artifacts/")
    echo "---- $target: last lines of its log ----" >&2
    grep -v -E '^#[0-9]+|^\s+NEW_FUNC' "$log" | tail -n 40 >&2
  fi
done

printf '%s\n' "${summary[@]}"
exit "$failed"
