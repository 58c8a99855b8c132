#!/usr/bin/env bash
# Whole-process times, side by side in one sitting, interleaved run by run so
# that a busy moment of the machine hits every command alike:
#   - zarkel-render on an empty script, against Lua 5.1 itself (lua5.1) on the
#     same file: the fixed cost of a run (target: at most 3x);
#   - zarkel-render on a 100,000-segment spiral (about 9 million pixels),
#     against the same drawing made with the turtle module of Python's
#     standard library with its animation off (tracer(0)), on a private X
#     server (target: at least 30x faster).
# A comparison is left out when its peer (lua5.1; python3 with tkinter and
# Xvfb) is not installed. Runs through the engine in one process are measured
# by build/bench/engine_bench.
# Run from the project root after building into build/:
#   bench/render_bench.sh [RUNS] [SEGMENTS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${1:-21}
segments=${2:-100000}
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT

: > "$work/empty.lua"
cat > "$work/spiral.lua" <<LUA
for i = 0, $segments - 1 do turtle.Go(i % 200 + 1); turtle.TurnLeft(91) end
LUA

names=() commands=()
add() { names+=("$1"); commands+=("$2"); }
add "zarkel-render, empty script" "'$build/zarkel-render' '$work/empty.lua' '$work/empty.png'"
if command -v lua5.1 >/dev/null; then
  add "lua5.1, empty script" "lua5.1 '$work/empty.lua'"
else
  echo "no lua5.1 (apt-get install lua5.1): the empty-script comparison is left out"
fi
add "zarkel-render, $segments segments" "'$build/zarkel-render' '$work/spiral.lua' '$work/spiral.png'"

python=$(command -v python3 || true)
if [ -n "$python" ] && "$python" -c 'import turtle, tkinter' 2>/dev/null && command -v Xvfb >/dev/null; then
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
  add "python3 turtle, tracer(0), $segments segments" "'$python' '$work/spiral.py'"
  python_runs=$(( runs < 5 ? runs : 5 ))  # it takes a second a run
else
  echo "no python3 with tkinter, or no Xvfb: the spiral comparison is left out"
fi

# Interleaved runs; each command's times in microseconds go to its own file.
for ((r = 0; r < runs; r++)); do
  for i in "${!commands[@]}"; do
    if [[ ${names[$i]} == python* ]] && [ "$r" -ge "${python_runs:-0}" ]; then continue; fi
    start=${EPOCHREALTIME/./}
    eval "${commands[$i]}" >/dev/null
    end=${EPOCHREALTIME/./}
    echo $(( end - start )) >> "$work/times.$i"
  done
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'; }
declare -A result
for i in "${!commands[@]}"; do
  result[$i]=$(median "$work/times.$i")
  printf '%-48s %8s ms (median of %d)\n' "${names[$i]}" "${result[$i]}" "$(wc -l < "$work/times.$i")"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
if [ ${#commands[@]} -ge 3 ] && command -v lua5.1 >/dev/null; then
  echo "empty script: zarkel-render takes $(ratio "${result[0]}" "${result[1]}")x the time of lua5.1 (target: at most 3x)"
fi
last=$(( ${#commands[@]} - 1 ))
if [[ ${names[$last]} == python* ]]; then
  echo "spiral: zarkel-render is $(ratio "${result[$last]}" "${result[$(( last - 1 ))]}")x faster than python3's turtle (target: at least 30x)"
fi
