#!/usr/bin/env bash
# Whole-run time of zarkel-render on a 100,000-segment spiral (about 9 million
# pixels), against the same drawing made with the turtle module of Python's
# standard library with its animation off (tracer(0)), on a private X server.
# The comparison runs only where a python3 with tkinter and Xvfb are found.
# Run from the project root after building into build/: bench/render_bench.sh [SEGMENTS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
segments=${1:-100000}
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT

now() { date +%s%N; }
best_of_3() {  # prints the best wall time in ms of three runs of the command
  local best= start end elapsed
  for _ in 1 2 3; do
    start=$(now); "$@" >/dev/null; end=$(now)
    elapsed=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  echo "$best"
}

cat > "$work/spiral.lua" <<LUA
for i = 0, $segments - 1 do turtle.Go(i % 200 + 1); turtle.TurnLeft(91) end
LUA
ours=$(best_of_3 "$build/zarkel-render" "$work/spiral.lua" "$work/spiral.png")
echo "zarkel-render, $segments segments: $ours ms (best of 3)"

python=$(command -v python3 || true)
if [ -z "$python" ] || ! "$python" -c 'import turtle, tkinter' 2>/dev/null || ! command -v Xvfb >/dev/null; then
  echo "no python3 with tkinter, or no Xvfb: comparison skipped"
  exit 0
fi
exec 3> >(cat > "$work/display")
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

cat > "$work/spiral.py" <<PY
import turtle
screen = turtle.Screen()
screen.setup(800, 600)
screen.tracer(0)
pen = turtle.Turtle()
pen.hideturtle()
pen.color("white")
for i in range($segments):
    pen.forward(i % 200 + 1)
    pen.left(91)
screen.update()
PY
theirs=$(best_of_3 "$python" "$work/spiral.py")
echo "python3 turtle with tracer(0), $segments segments: $theirs ms (best of 3)"
awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "zarkel-render is %.1fx faster\n", a / b }'
