#!/usr/bin/env bash
# The replay in the window (zarkel --watch), on a private X server, with the
# 100,000-segment spiral:
#   - at several speeds, from the start speed (the whole drawing in about 12 s)
#     up to the top one (all of it in one frame): the frames presented over the
#     replay's time from its first frame to its last, the frames dropped (those
#     that 60 a second over that time would have and that did not come), the
#     late ones (after a gap over 1.5 periods; the pace catches up after them)
#     and the longest gap between two frames;
#   - the CPU of the program and of the X server while the replay plays at the
#     start speed, and while it is paused (over 5 seconds each).
# Frames are counted as they are presented: a small library preloaded into the
# program notes the time of every SDL_RenderPresent, which the display calls
# only for a frame that differs from the one on screen.
# Run from the project root after building into build/: bench/watch_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
work=$(mktemp -d)
program=
trap '[ -n "$program" ] && kill $program 2>/dev/null; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

cat > "$work/presents.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct SDL_Renderer SDL_Renderer;

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static void (*present)(SDL_Renderer*);
    static FILE* log;
    if (!present) present = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    present(renderer);
    if (!log) {
        const char* path = getenv("PRESENT_LOG");
        if (!path || !(log = fopen(path, "w"))) return;
        setvbuf(log, NULL, _IOLBF, 0);
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    fprintf(log, "%lld%09ld\n", (long long)now.tv_sec, now.tv_nsec);
}
C
cc -O2 -shared -fPIC -o "$work/presents.so" "$work/presents.c" -ldl

exec 3> >(cat > "$work/display")
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

echo 'for i = 0, 99999 do turtle.Go(i % 200 + 1); turtle.TurnLeft(91) end' > "$work/spiral.lua"
total="100,000"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
now_ns() { date +%s%N; }
title() { xdotool getwindowname "$window" 2>/dev/null || true; }
keys() { xdotool windowfocus --sync "$window" key "$@"; }
wait_title() {  # waits until the title is "$1" (at most 60 s)
  for _ in $(seq 6000); do [ "$(title)" = "$1" ] && return 0; sleep 0.01; done
  echo "the title never became \"$1\" (it is \"$(title)\")" >&2; exit 1
}

( cd "$work" && PRESENT_LOG="$work/presents" LD_PRELOAD="$work/presents.so" \
    exec "$build/zarkel" --watch spiral.lua > out 2> err < /dev/null ) &
program=$!
window=
for _ in $(seq 3000); do
  window=$(xdotool search --onlyvisible --name '^Zarkel - ' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break; sleep 0.01
done
[ -n "$window" ] || { echo "no window appeared" >&2; cat "$work/err" >&2; exit 1; }
# The program's own pid: the subshell exec'd into it.
pid=$program

keys space Home
wait_title "Zarkel - 0 / $total"

# Right pauses (and steps), Home goes back to the empty canvas: paused at 0
# whatever the replay was doing.
pause_at_start() {
  keys Right Home
  wait_title "Zarkel - 0 / $total"
  sleep 0.2
}

# One replay from the start, at 2^level segments a second (it starts at level 13).
current=13
replay() {
  local level=$1 presses=$(( $1 - current )) start end p0 p1 s0 s1
  pause_at_start
  if [ $presses -gt 0 ]; then keys $(yes plus | head -n $presses); fi
  current=$level
  start=$(now_ns); p0=$(cpu_ticks "$pid"); s0=$(cpu_ticks $xvfb)
  keys space
  wait_title "Zarkel - $total / $total"
  end=$(now_ns); p1=$(cpu_ticks "$pid"); s1=$(cpu_ticks $xvfb)
  sleep 0.2
  awk -v start="$start" -v level="$level" -v p0="$p0" -v p1="$p1" -v s0="$s0" -v s1="$s1" \
      -v end="$end" -v hz="$ticks" '
    $1 >= start { t[n++] = $1 }
    END {
      period = 1e9 / 60
      span = (t[n - 1] - t[0]) / 1e9
      expected = int(span * 60 + 1.5)
      longest = 0; late = 0
      for (i = 1; i < n; i++) {
        gap = t[i] - t[i - 1]
        if (gap > longest) longest = gap
        if (gap > 1.5 * period) late += int(gap / period + 0.5) - 1
      }
      wall = (end - start) / 1e9
      printf "level %2d (%7d segments/s): %4d frames in %6.3f s = %5.1f frames/s, %d dropped, %d late (after a gap over 1.5 periods), longest gap %.1f ms; CPU: program %.0f%%, X server %.0f%%\n",
        level, 2 ^ level, n, span, (n > 1 ? (n - 1) / span : 0), (expected > n ? expected - n : 0), late, longest / 1e6,
        (p1 - p0) * 100 / hz / wall, (s1 - s0) * 100 / hz / wall
    }' "$work/presents"
}

for level in 13 15 17 19 23; do replay $level; done
# Back to the start speed.
keys $(yes minus | head -n 10)

# Paused partway through the replay: the window idles.
pause_at_start
keys space
sleep 5
keys space
sleep 0.5
paused_title=$(title)
start_program=$(cpu_ticks "$pid"); start_server=$(cpu_ticks $xvfb); frames_before=$(wc -l < "$work/presents")
sleep 5
end_program=$(cpu_ticks "$pid"); end_server=$(cpu_ticks $xvfb); frames_after=$(wc -l < "$work/presents")
[ "$(title)" = "$paused_title" ] || echo "the replay moved while paused" >&2
awk -v p0="$start_program" -v p1="$end_program" -v s0="$start_server" -v s1="$end_server" \
    -v hz="$ticks" -v f="$((frames_after - frames_before))" -v t="$paused_title" 'BEGIN {
  printf "paused at \"%s\", over 5 s: program %.2f%% of one core, X server %.2f%%, %d frames presented\n", t, (p1 - p0) * 100 / hz / 5, (s1 - s0) * 100 / hz / 5, f
}'
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
echo "peak memory of the run: $(awk -v kb="$peak_kb" 'BEGIN { printf "%.1f MB", kb / 1024 }')"
keys Escape
wait $program || true
program=
