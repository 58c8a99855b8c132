# Shared by test.sh and run.sh: installs missing Debian packages and builds.

ZARKEL_PACKAGES=(
  build-essential cmake pkg-config
  liblua5.1-0-dev libsdl2-dev libpng-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool libx11-dev
)

install_packages() {
  local missing=()
  local package
  for package in "${ZARKEL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_and_build DIR [extra cmake arguments...]
configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
