# Shared by test.sh and run.sh: installs missing Debian packages and builds.

# What building the two programs needs (all that run.sh installs).
ZARKEL_BUILD_PACKAGES=(
  build-essential cmake pkg-config
  liblua5.1-0-dev libsdl2-dev libpng-dev libwebp-dev libx11-dev
)
# What building and running the whole suite needs besides: GoogleTest and the
# benchmark library, a private X server and a key sender for the window tests,
# clang's libFuzzer, valgrind.
ZARKEL_TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool
  clang libclang-rt-14-dev valgrind
)

# What the browser build and its tests need besides: emscripten (which brings
# node), node's package manager for the test's browser driver, the browser.
ZARKEL_WEB_PACKAGES=(emscripten chromium ca-certificates)

# install_node_tools: node and npm, unless some node and npm are there already
# (a node from elsewhere brings its own npm, which Debian's npm would clash with).
install_node_tools() {
  command -v node >/dev/null || install_packages nodejs
  command -v npm >/dev/null || install_packages npm
}

# install_packages PACKAGE...: installs those of them that are missing.
install_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_and_build_web DIR [extra cmake arguments...]: the browser build.
configure_and_build_web() {
  local dir=$1
  shift
  emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

# configure_and_build DIR [extra cmake arguments...]
configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
