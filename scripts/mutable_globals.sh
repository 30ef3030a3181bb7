#!/bin/sh
# Lists the objects of the static libraries given that live in writable
# memory (.data, .bss and thread-local storage; not the tables relocated
# once and read only after) and fails when there are any besides these:
# the constant statics a function sets up once (the delta library's one
# initialisation and the developer-mode switch, read once), the delta
# drivers themselves (the library's one holds the lock its calls are
# serialized with), the guards of function statics and the compiler's own.
#   scripts/mutable_globals.sh LIBRARY.a...
set -eu
found=$(objdump -t "$@" |
  awk '$0 ~ / O / && $4 ~ /^\.(data|bss|tdata|tbss)/ && $4 !~ /^\.data\.rel\.ro/ { print $NF }' |
  c++filt |
  grep -v -e '^DW\.ref\.__gxx_personality_v0$' -e '^guard variable for ' \
    -e '^deltaup::delta::InitDeltaDriver()::result$' \
    -e '^deltaup::delta::WatchEvent(.*)::developer_mode$' \
    -e '^deltaup::[A-Za-z]*DeltaDriver()::driver$' || true)
if [ -n "$found" ]; then
  echo "process-wide mutable state:"
  echo "$found"
  exit 1
fi
echo "no process-wide mutable state in $#" libraries
