#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any are missing.
# Sourced by demo.sh and test.sh; extra package names may be passed.
deltaup_install_deps() {
  local wanted=(cmake g++ make pkg-config libxdelta2-dev libglib2.0-dev zlib1g-dev
                libssl-dev libdeflate-dev scdoc dpkg-dev
                googletest libgtest-dev libgtk-3-dev xvfb xdotool imagemagick python3 strace
                g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 icoutils
                osslsigncode "$@")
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

# The Windows edition's cross compiler (the -posix one: std::thread and
# std::mutex), its zlib, and Wine to run its programs and tests. Fails, and
# the Linux edition goes on alone, where they cannot be installed.
deltaup_install_windows_deps() {
  deltaup_install_deps g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 &&
    command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null
}

# Configures and builds the Windows edition in DIR.
deltaup_build_windows() {
  local dir="$1"; shift
  cmake -S "$DELTAUP_ROOT" -B "$dir" \
        -DCMAKE_TOOLCHAIN_FILE="$DELTAUP_ROOT/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null &&
    cmake --build "$dir" -j "$(nproc)"
}

deltaup_build() {
  local dir="$1"; shift
  cmake -S "$DELTAUP_ROOT" -B "$dir" "$@" >/dev/null &&
    cmake --build "$dir" -j "$(nproc)"
}

# Makes the system locale NAME (for example de_DE.UTF-8) if it is missing,
# with the locales package's data.
deltaup_ensure_locale() {
  local name="$1"
  # locale -a lists de_DE.UTF-8 as de_DE.utf8.
  locale -a 2>/dev/null | grep -qx -e "$name" -e "${name/UTF-8/utf8}" && return 0
  deltaup_install_deps locales || return
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Generating the locale $name"
  $sudo localedef -i "${name%%.*}" -f "${name#*.}" "$name"
}

# clang with libFuzzer and its sanitizer runtimes, for the fuzz targets only.
deltaup_install_fuzz_deps() {
  deltaup_install_deps clang libclang-rt-14-dev
}

# Configures and builds the fuzz targets and their seed corpora with clang.
deltaup_build_fuzz() {
  local dir="$1"
  cmake -S "$DELTAUP_ROOT" -B "$dir" -DDELTAUP_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
    cmake --build "$dir" -j "$(nproc)" --target fuzz_all
}

# What the sanitizers need to run the test suite in build directory DIR: the
# delta library's own leaks and those of the GUI libraries are suppressed
# (LeakSanitizer reads one list, so both are joined into DIR/lsan.supp), and
# the delta library's frames (no frame pointers) are seen only through the
# slow unwinder.
deltaup_sanitizer_env() {
  local suppressions="$1/lsan.supp"
  cat "$DELTAUP_ROOT/delta/libxdelta.lsan.supp" \
      "$DELTAUP_ROOT/platform/gtk/gui.lsan.supp" > "$suppressions" || return
  export ASAN_OPTIONS="fast_unwind_on_malloc=0:detect_leaks=1"
  export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}
