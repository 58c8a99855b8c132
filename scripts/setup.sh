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

# configure_and_build DIR [extra cmake arguments...]
configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
