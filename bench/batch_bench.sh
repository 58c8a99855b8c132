#!/usr/bin/env bash
# A class's worth of scripts, 100 of them (the examples and generated
# drawings), run as one batch against 100 separate zarkel-render runs, on the
# same machine in one sitting (target: the batch at least 3x faster).
# Run from the project root after building into build/: bench/batch_bench.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
rounds=${1:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/class" "$work/one" "$work/batch"
n=0
for example in "$root"/examples/*.lua; do
  cp "$example" "$work/class/$(printf '%03d' $n)-$(basename "$example")"
  n=$((n + 1))
done
while [ $n -lt 100 ]; do  # polygons, spirals and stars of every size
  cat > "$work/class/$(printf '%03d' $n)-generated.lua" <<LUA
turtle.SetColor($(( n * 37 % 256 )), $(( n * 91 % 256 )), $(( n * 53 % 256 )))
for i = 1, $(( 20 + n * 7 )) do
  turtle.Go(i % $(( 30 + n )) + $(( n % 9 )))
  turtle.TurnLeft($(( 360 / (3 + n % 12) + n % 5 )))
end
turtle.Show()
LUA
  n=$((n + 1))
done

now() { echo "${EPOCHREALTIME/./}"; }
best_separate= best_batch=
for ((r = 0; r < rounds; r++)); do
  start=$(now)
  for script in "$work"/class/*.lua; do
    "$build/zarkel-render" "$script" "$work/one/$(basename "$script" .lua).png" >/dev/null
  done
  elapsed=$(( $(now) - start ))
  if [ -z "$best_separate" ] || [ $elapsed -lt "$best_separate" ]; then best_separate=$elapsed; fi

  start=$(now)
  "$build/zarkel-render" --out-dir "$work/batch" "$work"/class/*.lua >/dev/null
  elapsed=$(( $(now) - start ))
  if [ -z "$best_batch" ] || [ $elapsed -lt "$best_batch" ]; then best_batch=$elapsed; fi
done
for picture in "$work"/one/*.png; do  # the same pictures either way
  cmp -s "$picture" "$work/batch/$(basename "$picture")" || { echo "pictures differ: $picture"; exit 1; }
done
awk -v s="$best_separate" -v b="$best_batch" -v r="$rounds" 'BEGIN {
  printf "100 separate zarkel-render runs: %.0f ms (best of %d)\n", s / 1000, r
  printf "one batch of the 100 scripts:    %.0f ms (best of %d)\n", b / 1000, r
  printf "the batch is %.1fx faster (target: at least 3x)\n", s / b }'
