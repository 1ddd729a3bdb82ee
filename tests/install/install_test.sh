#!/bin/sh
# Installs the build into a temporary prefix, moves the prefix elsewhere (so
# nothing may point back at the build or the first prefix), checks the
# SONAME and every RUNPATH, then builds a tiny consumer against it with CMake
# and with pkg-config and runs both, and runs the installed example host.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER "C_FLAGS"
set -eu
build=$1
source=$2
cc=$3
cflags=$4

tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvane-install-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM HUP
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$tmp/first" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }
mv "$tmp/first" "$tmp/prefix"
prefix=$tmp/prefix
libdir=$prefix/lib

for part in lib/liborvane.so lib/liborvane.so.0 lib/libovstandin.so bin/orvane-host \
  lib/standin-bin/open lib/standin-bin/hdiutil lib/standin-bin/xattr lib/standin-bin/ps \
  include/orvane/orvane.h include/orvane/objects.h include/orvane/QJMoveApplication.h include/orvane/standin.h \
  lib/cmake/orvane/orvaneConfig.cmake lib/pkgconfig/orvane.pc; do
  [ -e "$prefix/$part" ] || fail "$part is not installed"
done

soname=$(readelf -d "$libdir/liborvane.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = liborvane.so.0 ] || fail "liborvane's SONAME is '$soname', not liborvane.so.0"

# Every RUNPATH entry starts at $ORIGIN: no absolute folder, no empty entry
# (which would search the current folder).
find "$prefix" -type f | while read -r file; do
  head -c 4 "$file" | grep -q ELF || continue
  runpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  [ -n "$runpath" ] || continue
  echo "$runpath" | tr ':' '\n' | while IFS= read -r entry; do
    case $entry in
      '$ORIGIN' | '$ORIGIN/'*) ;;
      *) fail "${file#"$prefix"/} has RUNPATH entry '$entry' ($runpath)" ;;
    esac
  done
done

# The headers compile from the installed include folder alone.
for header in orvane/orvane.h orvane/objects.h orvane/QJMoveApplication.h orvane/standin.h; do
  echo "#include \"$header\"" | "$cc" -std=c11 -pedantic -Wall -Werror -fsyntax-only -I "$prefix/include" -x c - ||
    fail "$header does not compile alone"
done

expect='frontmost YES, moving NO'

echo "== CMake consumer"
cmake -S "$source/tests/install/consumer" -B "$tmp/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" >"$tmp/cmake.log" ||
  { cat "$tmp/cmake.log"; fail "configuring the CMake consumer"; }
cmake --build "$tmp/cmake" >"$tmp/cmake.log" || { cat "$tmp/cmake.log"; fail "building the CMake consumer"; }
got=$(ORVANE_FRONTMOST=org.example.consumer "$tmp/cmake/consumer" org.example.consumer)
[ "$got" = "$expect" ] || fail "CMake consumer said '$got'"
echo "$got"

echo "== pkg-config consumer"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion orvane)" = 0.1.0 ] || fail "pkg-config --modversion orvane"
# pkg-config writes its answers for a shell to read, a space in a folder's
# name escaped, as a Makefile's shell reads them.
eval "set -- $(pkg-config --cflags --libs orvane)"
# shellcheck disable=SC2086
"$cc" $cflags -o "$tmp/pc-consumer" "$source/tests/install/consumer/consumer.c" "$@" ||
  fail "building the pkg-config consumer"
eval "set -- $(pkg-config --variable=libdir orvane)"
got=$(ORVANE_FRONTMOST=other LD_LIBRARY_PATH="$1" "$tmp/pc-consumer" org.example.consumer)
[ "$got" = 'frontmost NO, moving NO' ] || fail "pkg-config consumer said '$got'"
echo "$got"

echo "== installed example host"
got=$(ORVANE_FRONTMOST=org.example.host "$prefix/bin/orvane-host" frontmost org.example.host)
[ "$got" = YES ] || fail "orvane-host frontmost said '$got'"
echo "orvane-host frontmost: $got"
echo "ok"
