#!/usr/bin/env bash
# Proves the dylib check: relinks liborvane.dylib with one fault seeded at a
# time (into copies of the SDK, of the two bridge files a header can change,
# and of the export list; every other object as built) and expects that
# fault's row to fail, or the build itself where the SDK or the compiler
# already refuses it.
#
# usage: fault_table.sh PRODUCT_BUILD_FILE CHECK_SCRIPT
set -uo pipefail
. "$1"
check=$2
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT

# read_lines ARRAY FILE: appends the file's non-empty lines to the array.
read_lines() {
  local -n into=$1
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    [ -n "$line" ] && into+=("$line")
  done <"$2"
}

# build DIR: the universal dylib from the built objects, DIR/src/*.mm (a
# fault's own sources), DIR/exports.txt and DIR/sdk; DIR/flags may set
# EXTRA_LINK, INSTALL_NAME, TRIPLE_x86_64, and RECOMPILE=1 to compile the
# seeded copies in DIR/seeded (against DIR/inc and DIR/sdk) instead of
# taking those two objects as built.
build() {
  local dir=$1 EXTRA_LINK="" INSTALL_NAME=$install_name TRIPLE_x86_64="" RECOMPILE="" slice arch triple objs src
  local kept seeded sources
  [ -f "$dir/flags" ] && . "$dir/flags"
  local outs=()
  for slice in "${slices[@]}"; do
    arch=${slice%%:*}
    triple=${slice#*:}
    [ "$arch" = x86_64 ] && [ -n "$TRIPLE_x86_64" ] && triple=$TRIPLE_x86_64
    kept=objects_$arch
    seeded=seeded_objects_$arch
    objs=()
    read_lines objs "${!kept}"
    sources=("$dir"/src/*.mm)
    if [ -n "$RECOMPILE" ]; then
      sources+=("$dir"/seeded/*.mm)
    else
      read_lines objs "${!seeded}"
    fi
    for src in "${sources[@]}"; do
      [ -e "$src" ] || continue
      "$cxx" --target="$triple" -isysroot "$dir/sdk" -I"$dir/inc" "${compile[@]}" "${objcxx[@]}" -std=c++20 -x objective-c++ \
        -c "$src" -o "$src.$arch.o" || return 1
      objs+=("$src.$arch.o")
    done
    # shellcheck disable=SC2086
    "$cxx" --target="$triple" -isysroot "$dir/sdk" -dynamiclib "${objs[@]}" "${link[@]}" \
      -Wl,-exported_symbols_list,"$dir/exports.txt" -Wl,-dead_strip -Wl,-install_name,"$INSTALL_NAME" \
      $EXTRA_LINK -o "$dir/$arch.dylib" || return 1
    outs+=("$dir/$arch.dylib")
  done
  "$lipo" -create "${outs[@]}" -output "$dir/liborvane.dylib"
}

# A fresh copy of everything a fault may touch.
prepare() {
  local dir=$top/$1
  mkdir -p "$dir/src" "$dir/seeded" "$dir/inc/platform/macos"
  cp -a "$sdk" "$dir/sdk"
  for src in "${sources[@]}"; do cp "$src" "$dir/seeded/"; done
  cp "$macos_dir/classes.h" "$dir/inc/platform/macos/"
  cp "$exports" "$dir/exports.txt"
  echo "$dir"
}

seed_extra_export() {
  echo "_OVProbeExtra" >>"$1/exports.txt"
  echo 'extern "C" __attribute__((visibility("default"))) int OVProbeExtra(void) { return 1; }' >"$1/src/extra.mm"
}
seed_dynamic_lookup() {
  # An import no list names, let through by the flat lookup.
  echo 'extern "C" int getpid(void); extern "C" __attribute__((visibility("default"))) int OVProbePid(void) { return getpid(); }' >"$1/src/extra.mm"
  echo "_OVProbePid" >>"$1/exports.txt"
  echo 'EXTRA_LINK=-Wl,-undefined,dynamic_lookup' >"$1/flags"
}
seed_install_name() { echo 'INSTALL_NAME=@rpath/liborvane.dylib' >"$1/flags"; }
seed_min_10_13() { echo 'TRIPLE_x86_64=x86_64-apple-macos10.13' >"$1/flags"; }
seed_bool_in_sdk() {
  sed -i 's/typedef signed char BOOL;/typedef bool BOOL;/' "$1/sdk/usr/include/objc/objc.h"
  echo RECOMPILE=1 >>"$1/flags"
}
seed_bool_in_method() {
  sed -i 's/(BOOL)userNotificationCenter/(bool)userNotificationCenter/' "$1/seeded/classes.mm" \
    "$1/inc/platform/macos/classes.h"
  echo RECOMPILE=1 >>"$1/flags"
}
seed_bool_without_protocol() {
  seed_bool_in_method "$1"
  sed -i 's/ <NSUserNotificationCenterDelegate>//' "$1/inc/platform/macos/classes.h"
}
seed_plain_statfs() {
  sed -i 's/ __asm("_statfs$INODE64")//' "$1/sdk/usr/include/sys/mount.h"
  echo RECOMPILE=1 >>"$1/flags"
}
# The same, with the stub made to let the old entry through: the check
# itself must still see it.
seed_plain_statfs_linked() {
  seed_plain_statfs "$1"
  sed -i "s/'_statfs\$INODE64'/'_statfs\$INODE64', '_statfs'/" "$1/sdk/usr/lib/libSystem.tbd"
}
# The unwinder bound to libc++, as a stub that names it there lets through.
seed_unwinder_from_libcxx() {
  sed -i "s/, '__Unwind_Resume'//; s/'__Unwind_Resume', //" "$1/sdk/usr/lib/libSystem.tbd"
  sed -i "s/'___gxx_personality_v0'/'___gxx_personality_v0', '__Unwind_Resume'/" "$1/sdk/usr/lib/libc++.tbd"
}
# A list entry nothing imports any more.
seed_stale_list_entry() {
  cp -r "$imports" "$1/imports"
  echo "_NSFullUserName" >>"$1/imports/Foundation.imports"
}
seed_static_initializer() {
  cat >"$1/src/extra.mm" <<'SRC'
static int probeValue() {
  volatile int v = 1;
  return v;
}
__attribute__((used)) static int probeInitialized = probeValue();
SRC
}
seed_plus_load() {
  cat >"$1/src/extra.mm" <<'SRC'
#include "platform/macos/classes.h"
@interface Wendrel (ProbeLoad)
@end
@implementation Wendrel (ProbeLoad)
+ (void)load {
}
@end
SRC
}

# fault | seed | what must fail: "row:<check row>" or "build:<text in the build's output>"
table=(
  "an extra export|seed_extra_export|row:x86_64 exports"
  "-undefined dynamic_lookup|seed_dynamic_lookup|row:x86_64 two-level binds"
  "another install name|seed_install_name|row:x86_64 install name"
  "minimum macOS 10.13|seed_min_10_13|row:x86_64 minimum OS"
  "bool for BOOL in the SDK|seed_bool_in_sdk|build:BOOL is signed char on x86-64"
  "bool for BOOL in the delegate method|seed_bool_in_method|build:conflicting return type"
  "bool for BOOL in a method the protocol does not declare|seed_bool_without_protocol|row:x86_64 delegate method"
  "plain statfs|seed_plain_statfs|build:undefined symbol: _statfs"
  "plain statfs through a stub that has it|seed_plain_statfs_linked|row:x86_64 statfs with 64-bit inodes"
  "a stale entry in an import list|seed_stale_list_entry|row:x86_64 no stale imports"
  "the unwinder bound to libc++|seed_unwinder_from_libcxx|row:arm64 unwinder from libSystem"
  "a namespace-scope initializer|seed_static_initializer|row:x86_64 nothing at load time"
  "+load in a category|seed_plus_load|row:x86_64 nothing at load time"
)

run_row() {
  local n=$1 row=$2
  IFS='|' read -r name seed want <<<"$row"
  local dir log
  dir=$(prepare "fault$n")
  log=$dir/log
  "$seed" "$dir"
  local lists=$imports
  [ -d "$dir/imports" ] && lists=$dir/imports
  if build "$dir" >"$log" 2>&1; then
    "$check" "$dir/liborvane.dylib" "$lists" "$exports" "${slice_check[@]}" >>"$log" 2>&1
  fi
  case $want in
    row:*)
      if grep -q "^FAIL ${want#row:}:" "$log"; then
        echo "ok: $name fails '${want#row:}'"
      else
        echo "NOT CAUGHT: $name should fail '${want#row:}'"
        sed 's/^/    /' "$log"
        return 1
      fi
      ;;
    build:*)
      if [ -e "$dir/liborvane.dylib" ]; then
        echo "NOT CAUGHT: $name should fail the build with '${want#build:}'"
        sed 's/^/    /' "$log"
        return 1
      elif grep -qF -- "${want#build:}" "$log"; then
        echo "ok: $name fails the build: ${want#build:}"
      else
        echo "WRONG FAILURE: $name should fail the build with '${want#build:}'"
        sed 's/^/    /' "$log"
        return 1
      fi
      ;;
  esac
}

# The relink without a fault must pass every row, or the table proves nothing.
base=$(prepare base)
if ! build "$base" >"$base/log" 2>&1 || ! "$check" "$base/liborvane.dylib" "$imports" "$exports" "${slice_check[@]}" >>"$base/log" 2>&1; then
  echo "the dylib relinked without a fault does not pass:"
  cat "$base/log"
  exit 1
fi
echo "ok: the dylib relinked without a fault passes every row"

status=0
pids=()
for i in "${!table[@]}"; do
  run_row "$i" "${table[$i]}" >"$top/result$i" 2>&1 &
  pids+=($!)
done
for i in "${!table[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$top/result$i"
done
exit $status
