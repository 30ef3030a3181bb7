#!/usr/bin/env bash
# The shared libraries a made patcher needs on a player's machine: the C and
# C++ runtime and GLib (with its PCRE), and ISA-L, for which Debian ships no
# static archive. Anything else (GTK, the delta library, crypto, zlib) would
# keep the patcher from starting where it is missing, and fails this test.
#
# usage: patcher_libraries.sh PATCHER
set -euo pipefail
patcher="$1"
command -v ldd > /dev/null || { echo "SKIP: no ldd"; exit 77; }
allowed='^(linux-vdso\.so|ld-linux-[^ ]*\.so|libc\.so|libm\.so|libstdc\+\+\.so|libgcc_s\.so|libglib-2\.0\.so|libpcre2-8\.so|libisal\.so)'
needed="$(ldd "$patcher" | awk '{print $1}' | sed 's|^.*/||')"
unexpected="$(grep -Ev "$allowed" <<< "$needed" || true)"
if [ -n "$unexpected" ]; then
  echo "FAIL: $patcher needs libraries a player may lack:" $unexpected
  exit 1
fi
echo "$patcher needs:" $needed
