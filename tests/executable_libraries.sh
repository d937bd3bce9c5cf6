#!/bin/sh
# The executable names the C library (and its loader) as its only libraries:
# libcurl, libzstd and libcrypto are opened at their first use, and each
# library named here is loaded and relocated at every start, even by a command
# that makes no request (the maths library alone, for one call, cost about a
# tenth of the start of `quarn --version`).
set -eu
status=0
for library in $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case "$library" in
    libc.so.* | ld-linux*.so.*) ;;
    *) echo "the executable needs $library at start"; status=1 ;;
  esac
done
exit $status
