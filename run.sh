#!/usr/bin/env bash
# Installs what is missing, builds Zarkel and runs a script in its window.
# Without a display, writes the picture to a PNG file instead.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)

if [ $# -lt 1 ]; then
  echo "usage: ./run.sh SCRIPT.lua" >&2
  exit 2
fi

(
  cd "$root"
  . scripts/setup.sh
  install_packages "${ZARKEL_BUILD_PACKAGES[@]}"
  log=$(mktemp)
  if ! { cmake -S . -B build && cmake --build build -j"$(nproc)" --target zarkel zarkel-render; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "The build failed." >&2
    exit 1
  fi
  rm -f "$log"
)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  picture="$(basename -- "${1%.lua}").png"
  echo "No display found: drawing $1 into $PWD/$picture instead of a window."
  set +e
  "$root/build/zarkel-render" "$1" "$picture"
  status=$?
  set -e
  [ $status -eq 0 ] && echo "Picture written to $PWD/$picture"
  exit $status
fi

exec "$root/build/zarkel" "$@"
