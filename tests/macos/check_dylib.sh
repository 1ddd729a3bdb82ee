#!/usr/bin/env bash
# Checks a built liborvane.dylib (or a slice of it) with the llvm tools, one
# row at a time, without running it: file type, architectures, minimum OS,
# install name, loaded libraries, two-level binds to the listed imports,
# exact exports, the Objective-C metadata of the three classes (two
# exported, the scripting bridge's error delegate kept inside), and that
# nothing runs at load time.
#
# usage: check_dylib.sh DYLIB IMPORTS_DIR EXPORTS_FILE SLICE...
#   SLICE is arch:minos, e.g. x86_64:10.14 arm64:11.0
# Prints "ok ROW" or "FAIL ROW: why" per row and slice; exits 1 on any FAIL.
set -uo pipefail
dylib=$1
imports=$2
exports=$3
shift 3
tools=${ORVANE_LLVM_BIN:-/usr/lib/llvm-14/bin}
objdump=$tools/llvm-objdump
nm=$tools/llvm-nm
lipo=$tools/llvm-lipo
failed=0

ok() { echo "ok $1"; }
fail() {
  echo "FAIL $1: $2"
  failed=1
}
# Compares two sorted lists; on a difference prints what is extra/missing.
same() {
  local row=$1 want=$2 got=$3
  if [ "$want" = "$got" ]; then
    ok "$row"
  else
    fail "$row" "$(diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | grep '^[<>]' | sed 's/^</missing/; s/^>/unexpected/' | tr '\n' ';')"
  fi
}

# The install names and per-slice symbols of the reviewed import lists.
list_field() { sed -n "s/^$1[ \t]\{1,\}//p" "$2"; }
# Symbols a list names for one slice ("objc-class X" as its class symbols).
list_symbols() {
  local arch=$1 file=$2
  sed -e 's/#.*//' -e 's/[ \t]*$//' "$file" | awk -v arch="$arch" '
    /^$/ || /^install-name / || /^stub / { next }
    { line = $0 }
    line ~ /^(x86_64|arm64):/ { split(line, p, ":"); if (p[1] != arch) next; sub(/^[a-z0-9_]+:[ \t]+/, "", line) }
    line ~ /^objc-class / { n = line; sub(/^objc-class[ \t]+/, "", n); print "_OBJC_CLASS_$_" n; print "_OBJC_METACLASS_$_" n; next }
    { print line }'
}

# A file that is not a Mach-O image fails at once: no row may pass on it.
if ! "$lipo" -archs "$dylib" >/dev/null 2>&1; then
  fail "file" "$dylib is not a Mach-O file"
  exit 1
fi

want_archs=()
for s in "$@"; do want_archs+=("${s%%:*}"); done
got_archs=$("$lipo" -archs "$dylib" 2>/dev/null | tr ' ' '\n' | sed '/^$/d' | sort)
same "architectures" "$(printf '%s\n' "${want_archs[@]}" | sort)" "$got_archs"

for slice in "$@"; do
  arch=${slice%%:*}
  minos=${slice#*:}
  a=(--arch="$arch")
  headers=$("$objdump" --macho "${a[@]}" --private-headers "$dylib" 2>&1)

  # The Mach header: a dylib, two-level namespace.
  header=$(printf '%s\n' "$headers" | awk '/^Mach header/ { getline; getline; print; exit }')
  case " $header " in
    *" DYLIB "*) ok "$arch file type" ;;
    *) fail "$arch file type" "not a dylib: $header" ;;
  esac

  got_minos=$(printf '%s\n' "$headers" | awk '/cmd LC_BUILD_VERSION/ { b = 1 } b && /^ *minos / { print $2; exit }
                                             /cmd LC_VERSION_MIN_MACOSX/ { v = 1 } v && /^ *version / { print $2; exit }')
  [ "$got_minos" = "$minos" ] && ok "$arch minimum OS" || fail "$arch minimum OS" "$got_minos, wanted $minos"

  id=$(printf '%s\n' "$headers" | awk '/cmd LC_ID_DYLIB/ { d = 1 } d && /^ *name / { print $2; exit }')
  [ "$id" = "@loader_path/liborvane.dylib" ] && ok "$arch install name" || fail "$arch install name" "$id"

  loaded=$(printf '%s\n' "$headers" | awk '/cmd LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB/ { d = 1 }
                                           d && /^ *name / { print $2; d = 0 }' | sort)
  wanted_libs=$(for f in "$imports"/*.imports; do list_field install-name "$f"; done | sort)
  same "$arch loaded libraries" "$wanted_libs" "$loaded"

  # Every bind names its library (two-level): never flat-namespace or a
  # dynamic lookup, and only symbols that library's list names.
  binds=$("$objdump" --macho "${a[@]}" --bind --lazy-bind "$dylib" 2>&1 |
    awk '/^__/ { print $(NF-1), $NF }' | sort -u)
  weak=$("$objdump" --macho "${a[@]}" --weak-bind "$dylib" 2>&1 | awk '/^__/' )
  bad=$(printf '%s\n' "$binds" | awk 'NF && ($1 == "flat-namespace" || $1 == "dynamic-lookup" || $1 == "main-executable" || $1 == "this-image")')
  if [[ "$header" != *TWOLEVEL* ]]; then
    fail "$arch two-level binds" "no TWOLEVEL flag"
  elif [ -n "$bad$weak" ]; then
    fail "$arch two-level binds" "$(printf '%s %s' "$bad" "$weak" | tr '\n' ';')"
  else
    ok "$arch two-level binds"
  fi
  # "library symbol" for every import the lists allow on this slice, the
  # library named as the bind table names it (its file name up to the
  # first dot).
  allowed=$(for f in "$imports"/*.imports; do
    short=$(basename "$(list_field install-name "$f")")
    list_symbols "$arch" "$f" | sed "s/^/${short%%.*} /"
  done | sort -u)
  unlisted=$(comm -23 <(printf '%s\n' "$binds" | sed '/^$/d') <(printf '%s\n' "$allowed") | tr '\n' ';')
  [ -z "$unlisted" ] && ok "$arch imports listed" || fail "$arch imports listed" "$unlisted"
  # And the other way: a listed import the slice no longer binds is stale
  # (a class's metaclass counts as used with the class).
  stale=$(comm -13 <(printf '%s\n' "$binds" | sed '/^$/d') <(printf '%s\n' "$allowed") |
    while read -r lib sym; do
      case $sym in
        _OBJC_METACLASS_\$_*)
          printf '%s\n' "$binds" | grep -qxF -- "$lib _OBJC_CLASS_\$_${sym#_OBJC_METACLASS_\$_}" && continue
          ;;
      esac
      printf '%s:%s;' "$lib" "$sym"
    done)
  [ -z "$stale" ] && ok "$arch no stale imports" || fail "$arch no stale imports" "$stale"
  # statfs binds to the 64-bit-inode entry: "statfs$INODE64" on x86-64,
  # where the plain name is the old structure; the plain name on arm64.
  statfs_wanted="libSystem _statfs"
  [ "$arch" = x86_64 ] && statfs_wanted="libSystem _statfs\$INODE64"
  statfs_got=$(printf '%s\n' "$binds" | grep -E ' _statfs(\$|$)' | tr '\n' ';')
  [ "$statfs_got" = "$statfs_wanted;" ] && ok "$arch statfs with 64-bit inodes" ||
    fail "$arch statfs with 64-bit inodes" "binds '${statfs_got}', wanted '$statfs_wanted'"
  # The unwinder (_Unwind_Resume, which every cleanup on an exception's way
  # calls) is libSystem's own libunwind: libc++ and the libc++abi symbols it
  # re-exports have none, so a bind there fails when the cleanup runs.
  unwinder_elsewhere=$(printf '%s\n' "$binds" | awk '$2 ~ /^__Unwind_/ && $1 != "libSystem"' | tr '\n' ';')
  [ -z "$unwinder_elsewhere" ] && ok "$arch unwinder from libSystem" ||
    fail "$arch unwinder from libSystem" "binds '$unwinder_elsewhere'"

  got_exports=$("$nm" "${a[@]}" -gUj "$dylib" 2>&1 | sort)
  same "$arch exports" "$(sed -e 's/#.*//' -e '/^[ \t]*$/d' "$exports" | sort)" "$got_exports"

  meta=$("$objdump" --macho "${a[@]}" --objc-meta-data "$dylib" 2>&1)
  # class -> superclass, from each class entry of __objc_classlist.
  classes=$(printf '%s\n' "$meta" | awk '
    /^[0-9a-f]+ 0x[0-9a-f]+ _OBJC_CLASS_\$_/ { c = $3; sub(/^_OBJC_CLASS_\$_/, "", c); want = 1; next }
    want && /^ *superclass / { s = $NF; sub(/^_OBJC_CLASS_\$_/, "", s); print c, s; want = 0 }' | sort)
  same "$arch classes" "$(printf 'NotifyDelegate NSObject\nOVErrorsAnswerNil NSObject\nWendrel NSObject')" "$classes"

  bool=c
  [ "$arch" = arm64 ] && bool=B
  methods=$(printf '%s\n' "$meta" | awk '
    /_OBJC_CLASS_\$_/ && /^[0-9a-f]+ / { c = $3; sub(/^_OBJC_CLASS_\$_/, "", c); kind = "-" }
    /^Meta Class/ { kind = "+" }
    /^[ \t]+name 0x[0-9a-f]+ / && c != "" { n = $3 }
    /^[ \t]+types 0x[0-9a-f]+ / && n != "" { print kind "[" c " " n "] " $3; n = "" }' | sort -u)
  want="-[NotifyDelegate userNotificationCenter:shouldPresentNotification:] ${bool}32@0:8@16@24"
  printf '%s\n' "$methods" | grep -qxF -- "$want" && ok "$arch delegate method" ||
    fail "$arch delegate method" "wanted '$want' among: $(printf '%s' "$methods" | tr '\n' ';')"
  # The error delegate answers an object (nil) for the event and the error.
  want="-[OVErrorsAnswerNil eventDidFail:withError:] @32@0:8r^{AEDesc=I^^{OpaqueAEDataStorageType}}16@24"
  printf '%s\n' "$methods" | grep -qxF -- "$want" && ok "$arch error delegate method" ||
    fail "$arch error delegate method" "wanted '$want' among: $(printf '%s' "$methods" | tr '\n' ';')"
  want="+[Wendrel bundle] @16@0:8"
  printf '%s\n' "$methods" | grep -qxF -- "$want" && ok "$arch +bundle" ||
    fail "$arch +bundle" "wanted '$want' among: $(printf '%s' "$methods" | tr '\n' ';')"

  # Nothing at load time: no module initializers, no non-lazy classes or
  # categories (those with +load), no +load anywhere.
  sections=$("$objdump" --macho "${a[@]}" --section-headers "$dylib" 2>&1)
  early=$(printf '%s\n' "$sections" | grep -oE '__mod_init_func|__init_offsets|__objc_nlclslist|__objc_nlcatlist' | sort -u | tr '\n' ' ')
  loads=$(printf '%s\n' "$methods" | grep -E '^\+\[[^ ]+ load\]' | tr '\n' ' ')
  [ -z "$early$loads" ] && ok "$arch nothing at load time" || fail "$arch nothing at load time" "$early$loads"
done
exit $failed
