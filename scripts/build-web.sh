#!/usr/bin/env bash
# Installs what the browser build needs and builds it into build-web/: the
# page in build-web/site/ (static: copy it to any web host) and the node
# renderer build-web/zarkel-render.js.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
install_packages cmake dpkg-dev emscripten
command -v node >/dev/null || install_packages nodejs
configure_and_build_web build-web "$@"
