#!/usr/bin/env bash
# Whole-process time of `zarkel-render --animate` (10 seconds, 600 frames) on
# the 100,000-segment spiral (target: under 5 s), and the size of the file it
# writes. White on white, that spiral stops changing after some 1,700
# segments; the same spiral in a new colour every segment changes with every
# frame, the most the encoder has to do for a drawing of that size.
# Run from the project root after building into build/:
#   bench/animation_bench.sh [RUNS] [SEGMENTS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${1:-5}
segments=${2:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/spiral.lua" <<LUA
for i = 0, $segments - 1 do turtle.Go(i % 200 + 1); turtle.TurnLeft(91) end
LUA
cat > "$work/colours.lua" <<LUA
for i = 0, $segments - 1 do
  turtle.SetColor(i % 256, (i * 7) % 256, 255 - i % 256)
  turtle.Go(i % 200 + 1); turtle.TurnLeft(91)
end
LUA

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] / 1000000 }'; }
spiralSeconds=0
for name in spiral colours; do
  times=()
  for ((r = 0; r < runs; r++)); do
    start=${EPOCHREALTIME/./}
    "$build/zarkel-render" --animate "$work/$name.webp" "$work/$name.lua" >/dev/null
    end=${EPOCHREALTIME/./}
    times+=($(( end - start )))
  done
  seconds=$(printf '%s\n' "${times[@]}" | median)
  bytes=$(stat -c %s "$work/$name.webp")
  printf '%-40s %6s s (median of %d)  %9d bytes\n' "$segments segments, $name" "$seconds" "$runs" "$bytes"
  if [ "$name" = spiral ]; then
    spiralSeconds=$seconds
  fi
done
awk -v s="$spiralSeconds" 'BEGIN { exit !(s < 5) }' && verdict=met || verdict=missed
echo "target: the spiral's animation in under 5 s: $verdict"
