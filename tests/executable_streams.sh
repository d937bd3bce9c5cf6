#!/bin/sh
# The executable neither builds the C++ standard stream objects nor uses
# them: building them (and with them the whole C++ locale) before main cost a
# fifth of the instructions of `quarn --version`. quarn writes through
# C stdio and reads standard input from its descriptor; a file that includes
# <iostream>, or code that uses std::cin or std::cout, brings them back.
set -eu
symbols=$(nm "$1" 2>/dev/null) || { echo "cannot read the symbols of $1"; exit 1; }
found=$(printf '%s\n' "$symbols" |
  sed -n 's/.* \(_ZNSt8ios_base4InitC[12]Ev\|_ZSt[345]w\{0,1\}c\(out\|in\|err\|log\)\)$/\1/p' |
  c++filt | sort -u)
if [ -n "$found" ]; then
  echo "the executable links the standard streams:"
  printf '%s\n' "$found"
  exit 1
fi
