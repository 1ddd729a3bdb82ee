#!/bin/sh
# Compares the defined dynamic symbols of a library with a kept list.
# usage: check_exports.sh LIBRARY LIST
set -eu
lib=$1
list=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u)
expected=$(grep -v '^#' "$list" | sed '/^$/d' | sort -u)
if [ "$actual" = "$expected" ]; then
  echo "exports match: $(printf '%s\n' "$actual" | wc -l) symbols"
  exit 0
fi
echo "exported symbols differ from $list (- kept list, + built library):"
diff -u /dev/fd/3 /dev/fd/4 3<<E 4<<A || true
$expected
E
$actual
A
exit 1
