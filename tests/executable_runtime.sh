#!/bin/sh
# How the C++ runtime is linked into the executable:
#   streams        it neither builds the standard stream objects nor uses them:
#                  building them (and with them the whole C++ locale) before
#                  main cost a fifth of the instructions of `quarn --version`.
#                  quarn writes through C stdio and reads standard input from
#                  its descriptor; a file that includes <iostream>, or code
#                  that uses std::cin or std::cout, brings them back.
#   pure-virtual   it defines __cxa_pure_virtual, which the runtime's vtables
#                  name only weakly: left undefined, a pure virtual call jumps
#                  to address zero, and each vtable slot is a symbol lookup at
#                  start.
#   executable_runtime.sh streams|pure-virtual EXECUTABLE
set -eu
check=$1
symbols=$(nm "$2" 2>/dev/null) || { echo "cannot read the symbols of $2"; exit 1; }
case "$check" in
  streams)
    found=$(printf '%s\n' "$symbols" |
      sed -n 's/.* \(_ZNSt8ios_base4InitC[12]Ev\|_ZSt[345]w\{0,1\}c\(out\|in\|err\|log\)\)$/\1/p' |
      c++filt | sort -u)
    if [ -n "$found" ]; then
      echo "the executable links the standard streams:"
      printf '%s\n' "$found"
      exit 1
    fi ;;
  pure-virtual)
    if ! printf '%s\n' "$symbols" | grep -q ' T __cxa_pure_virtual$'; then
      echo "the executable does not define __cxa_pure_virtual"
      exit 1
    fi ;;
  *) echo "unknown check: $check"; exit 2 ;;
esac
