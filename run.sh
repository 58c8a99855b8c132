#!/usr/bin/env bash
# Installs what is missing, builds Zarkel and runs a script in its window.
# Without a display, or when the display cannot be opened, writes the picture
# to a PNG file instead.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)

if [ $# -lt 1 ]; then
  echo "usage: ./run.sh [--watch] SCRIPT.lua" >&2
  echo "       ./run.sh --web        (the playground page, in your browser)" >&2
  exit 2
fi

# The playground page: build it, serve it on this machine, stop on Ctrl+C.
if [ "$1" = "--web" ]; then
  cd "$root"
  stamp=build-web/.ready
  if [ ! -f "$stamp" ] || [ ! -f build-web/site/zarkel.wasm ] ||
     [ -n "$(find CMakeLists.txt src cmake web examples scripts -newer "$stamp" -print -quit)" ]; then
    echo "Building the Zarkel page (the first time takes a few minutes)..." >&2
    mkdir -p build-web
    started=$(mktemp build-web/.started.XXXXXX)
    log=$(mktemp)
    if ! scripts/build-web.sh >"$log" 2>&1; then
      cat "$log" >&2
      rm -f "$log" "$started"
      echo "The build failed." >&2
      exit 1
    fi
    rm -f "$log"
    mv "$started" "$stamp"
  fi
  echo "Open the address below in your browser; Ctrl+C stops the server." >&2
  exec node web/serve.js build-web/site
fi
# The script, after the window program's own --watch (or -w).
script=$1
if [ "$1" = "--watch" ] || [ "$1" = "-w" ]; then
  script=${2:-}
fi

# build/.ready is written after a successful install and build. While both
# programs are there and nothing they are built from is newer, a run starts
# them straight away.
ready="$root/build/.ready"
needs_build() {
  [ -x "$root/build/zarkel" ] && [ -x "$root/build/zarkel-render" ] && [ -f "$ready" ] || return 0
  local inputs=() path
  for path in CMakeLists.txt src res cmake scripts/setup.sh run.sh; do
    [ -e "$root/$path" ] && inputs+=("$root/$path")
  done
  [ -n "$(find "${inputs[@]}" -newer "$ready" -print -quit)" ]
}

if needs_build; then
  (
    cd "$root"
    . scripts/setup.sh
    install_packages "${ZARKEL_BUILD_PACKAGES[@]}"
    if [ -x build/zarkel ] && [ -x build/zarkel-render ]; then
      echo "Bringing the Zarkel build up to date..." >&2
    else
      echo "Building Zarkel (the first time takes about a minute)..." >&2
    fi
    mkdir -p build
    # Marked before building, so that a file changed during the build is
    # newer than the mark and the next run builds again.
    started=$(mktemp build/.started.XXXXXX)
    log=$(mktemp)
    trap 'rm -f "$log" "$started"' EXIT
    if ! { cmake -S . -B build && cmake --build build -j"$(nproc)" --target zarkel zarkel-render; } >"$log" 2>&1; then
      cat "$log" >&2
      echo "The build failed." >&2
      exit 1
    fi
    mv "$started" build/.ready
  )
fi

# draw_into_png SCRIPT REASON: says REASON, draws SCRIPT without a window into
# SCRIPT.png in the current folder, and ends with zarkel-render's exit code.
draw_into_png() {
  local picture status=0
  picture="$(basename -- "${1%.lua}").png"
  echo "$2: drawing $1 into $PWD/$picture instead of a window."
  "$root/build/zarkel-render" "$1" "$picture" || status=$?
  [ $status -eq 0 ] && echo "Picture written to $PWD/$picture"
  exit $status
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  draw_into_png "$script" "No display found"
fi

status=0
"$root/build/zarkel" "$@" || status=$?
if [ $status -eq 12 ]; then
  # 12: the graphics could not start, which almost always means that the
  # display named by DISPLAY (or WAYLAND_DISPLAY) cannot be opened.
  echo
  draw_into_png "$script" "No display could be opened (DISPLAY=${DISPLAY:-}${WAYLAND_DISPLAY:+, WAYLAND_DISPLAY=$WAYLAND_DISPLAY})"
fi
exit $status
