#!/bin/sh
# Fails when a library runs code of its own at load time: a namespace-scope
# object with a dynamic initializer shows as a _GLOBAL__sub_I_ function
# (GCC and Clang alike).
# usage: check_no_load_time_code.sh LIBRARY
set -eu
lib=$1
found=$(nm "$lib" | awk '{print $NF}' | grep '^_GLOBAL__sub_I_' || true)
if [ -n "$found" ]; then
  echo "$lib runs code at load time:"
  printf '%s\n' "$found"
  exit 1
fi
echo "no load-time initializer in $lib"
