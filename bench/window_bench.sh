#!/usr/bin/env bash
# The shown window's costs, on a private X server:
#   - the time from the script's end to the first frame that shows its picture
#   - CPU used by the idle, shown window over 5 seconds (the program, and the X server)
#   - the peak memory (resident set) of the whole windowed run
# Run from the project root after building into build/: bench/window_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3> >(cat > "$work/display")
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

cat > "$work/draw.lua" <<'LUA'
for i = 0, 2999 do turtle.Go(i % 200 + 1) turtle.TurnLeft(91) end
turtle.Goto(0, 0) turtle.Goto(0, 0)
print(io.popen('date +%s%N'):read('*l'))
LUA

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

( cd "$work" && exec "$build/zarkel" draw.lua > out 2> err < /dev/null ) &
program=$!
read -r shown window < <("$build/bench/window_probe" 400 300)
sleep 0.5
pid=$program
start_program=$(cpu_ticks "$pid"); start_server=$(cpu_ticks $xvfb)
sleep 5
end_program=$(cpu_ticks "$pid"); end_server=$(cpu_ticks $xvfb)
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
xdotool windowfocus --sync "$window" key Escape keyup Escape
wait $program || true

script_end=$(sed -n 's/^\([0-9]\{15,\}\)$/\1/p' "$work/out" | head -n 1)
awk -v a="$script_end" -v b="$shown" -v p0="$start_program" -v p1="$end_program" \
    -v s0="$start_server" -v s1="$end_server" -v hz="$ticks" -v kb="$peak_kb" 'BEGIN {
  printf "script end to first frame: %.1f ms\n", (b - a) / 1e6
  printf "idle CPU over 5 s: program %.2f%% of one core, X server %.2f%%\n", (p1 - p0) * 100 / hz / 5, (s1 - s0) * 100 / hz / 5
  printf "peak memory of the run: %.1f MB\n", kb / 1024
}'
