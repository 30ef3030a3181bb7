#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any are missing.
# Sourced by demo.sh and test.sh; extra package names may be passed.
deltaup_install_deps() {
  local wanted=(cmake g++ make pkg-config libxdelta2-dev libglib2.0-dev zlib1g-dev
                googletest libgtest-dev libgtk-3-dev xvfb xdotool imagemagick "$@")
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

deltaup_build() {
  local dir="$1"; shift
  cmake -S "$DELTAUP_ROOT" -B "$dir" "$@" >/dev/null &&
    cmake --build "$dir" -j "$(nproc)"
}
