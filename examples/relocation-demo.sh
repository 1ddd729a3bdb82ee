#!/bin/sh
# The relocation, end to end, in a throwaway sandbox that stands for a whole
# machine: a demo application bundle in the sandbox user's Downloads folder
# starts, offers to move itself into the sandbox's Applications folder, and
# on "Move to Applications Folder" is copied there, removes its old copy,
# ends, and comes back from its new place.
#
# usage: NAME [flags]
#   --answer move|refuse|refuse-suppress
#                     answer the prompt from here instead of the keyboard
#                     (refuse-suppress: refuse and do not ask again, then
#                     start the demo a second time to show it stays quiet)
#   --disk-image      start the demo from a loop-mounted disk image, which is
#                     detached 5 seconds after the move (root, loop devices)
#   --admin           an older copy in Applications that only an
#                     administrator may replace: the prompt says so, and the
#                     authorisation dialog answers as --auth says
#   --auth grant|cancel|deny
#                     the authorisation dialog's answer (default grant)
#   --keep            keep the sandbox folder afterwards
#   --build-dir DIR   the build to take the host and libraries from
#                     (default: build/demo, made by scripts/demo.sh)
#   -h, --help        this help
#
# Without --answer the prompt is drawn in the terminal: a digit chooses a
# button, Return the first, Esc answers "Do Not Move", s toggles the
# checkbox. With neither a terminal nor an answer the demo refuses, as the
# stand-in's alert does, and says so.
# The exit status is 0 when the road taken ended as it should.
set -eu

prog=${ORVANE_DEMO_NAME:-examples/relocation-demo.sh}
usage() {
  sed -n '/^# usage:/,/^# The exit status/p' "$0" | sed 's/^# \{0,1\}//' | sed "1s|NAME|$prog|"
}
# A flag that takes a value: the value, or the usage when there is none.
value_of() {
  if [ $# -lt 2 ] || [ -z "$2" ]; then
    echo "$prog: $1 needs a value" >&2
    usage >&2
    exit 2
  fi
}

here=$(cd "$(dirname "$0")" && pwd)
build_dir=${ORVANE_BUILD_DIR:-$(cd "$here/.." && pwd)/build/demo}
answer=""
disk_image=0
admin=0
auth=grant
keep=0

while [ $# -gt 0 ]; do
  case $1 in
    --answer) value_of "$@"; answer=$2; shift 2 ;;
    --answer=*) answer=${1#*=}; value_of --answer "$answer"; shift ;;
    --disk-image) disk_image=1; shift ;;
    --admin) admin=1; shift ;;
    --auth) value_of "$@"; auth=$2; shift 2 ;;
    --auth=*) auth=${1#*=}; value_of --auth "$auth"; shift ;;
    --keep) keep=1; shift ;;
    --build-dir) value_of "$@"; build_dir=$2; shift 2 ;;
    --build-dir=*) build_dir=${1#*=}; value_of --build-dir "$build_dir"; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "$prog: unknown flag $1" >&2; usage >&2; exit 2 ;;
  esac
done
case $answer in
  "") answers="" ;;
  move) answers="move" ;;
  refuse) answers="do not move" ;;
  refuse-suppress) answers="do not move+suppress" ;;
  *) echo "$prog: --answer takes move, refuse or refuse-suppress" >&2; usage >&2; exit 2 ;;
esac
case $auth in
  grant | cancel | deny) ;;
  *) echo "$prog: --auth takes grant, cancel or deny" >&2; usage >&2; exit 2 ;;
esac
is_root=0
[ "$(id -u)" = 0 ] && is_root=1
if [ $disk_image = 1 ] && { [ $is_root = 0 ] || [ ! -e /dev/loop-control ]; }; then
  echo "$prog: --disk-image needs root and loop devices" >&2
  exit 2
fi
# Called from scripts/demo.sh: build what the demo runs, nothing else.
if [ "${ORVANE_DEMO_BUILD:-0}" = 1 ]; then
  "$here/../scripts/install-deps.sh" demo
  (cd "$here/.." && cmake --preset demo >/dev/null && cmake --build --preset demo)
fi
for part in bin/orvane-host lib/liborvane.so lib/libovstandin.so lib/standin-bin; do
  if [ ! -e "$build_dir/$part" ]; then
    echo "$prog: $build_dir/$part is missing; build first:" >&2
    echo "  cmake --preset demo && cmake --build --preset demo" >&2
    exit 2
  fi
done
if [ $disk_image = 1 ] && ! command -v mkfs.ext4 >/dev/null 2>&1; then
  echo "$prog: --disk-image needs mkfs.ext4 (Debian package e2fsprogs)" >&2
  exit 2
fi

tab=$(printf '\t')
made=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")
# By its own path: the application reports where it runs from as the system
# resolves it, not through a TMPDIR that is a link or ends in a slash.
sandbox=$(cd -- "$made" >/dev/null && pwd -P) || sandbox=$made
root=$sandbox
home=$root/Users/demo
journal=$root/journal.log
name="Orvane Demo.app"
target="$root/Applications/$name"
locked=""
mounted=""
device=""
image=""

cleanup() {
  if [ -n "$locked" ]; then
    if [ $is_root = 1 ]; then chattr -i "$locked" 2>/dev/null || true; else chmod -R u+w "$locked" 2>/dev/null || true; fi
  fi
  if [ -n "$mounted" ] && mountpoint -q "$mounted" 2>/dev/null; then
    umount "$mounted" 2>/dev/null || umount -l "$mounted" 2>/dev/null || true
  fi
  if [ -n "$device" ] && [ "$(cat "/sys/block/${device#/dev/}/loop/backing_file" 2>/dev/null)" = "$image" ]; then
    losetup -d "$device" 2>/dev/null || true
  fi
  if [ $keep = 1 ]; then
    echo "sandbox kept: $sandbox"
  else
    # The relaunched copy may still be ending, and writing: let what runs
    # from the sandbox go first.
    tries=0
    while sandbox_busy && [ $tries -lt 50 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    rm -rf "$sandbox" 2>/dev/null || { sleep 0.5; rm -rf "$sandbox"; }
  fi
}
# Is a process running a program from inside the sandbox?
sandbox_busy() {
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in
      "$sandbox"/*) return 0 ;;
    esac
  done
  return 1
}
trap cleanup EXIT
# Closing the terminal at the prompt hangs up: clean up then too.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# A self-contained bundle: the example host as its executable, with the
# libraries and the stand-in programs beside it (its RUNPATH is $ORIGIN).
make_bundle() {
  bundle=$1
  mkdir -p "$bundle/Contents/MacOS/standin-bin" "$bundle/Contents/Resources/en.lproj"
  cp "$build_dir/bin/orvane-host" "$bundle/Contents/MacOS/Orvane Demo"
  cp "$build_dir/lib/liborvane.so" "$build_dir/lib/libovstandin.so" "$bundle/Contents/MacOS/"
  cp "$build_dir/lib/standin-bin/"* "$bundle/Contents/MacOS/standin-bin/"
  cat >"$bundle/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.orvane.demo</string>
  <key>CFBundleExecutable</key><string>Orvane Demo</string>
  <key>CFBundleName</key><string>Orvane Demo</string>
</dict>
</plist>
PLIST
  printf '"CFBundleName" = "Orvane Demo";\n' >"$bundle/Contents/Resources/en.lproj/InfoPlist.strings"
  ln -s en.lproj "$bundle/Contents/Resources/Current"
}

mkdir -p "$root/Applications" "$home/Downloads" "$home/Library/Preferences" "$root/tmp"
# The machine's own programs (open, hdiutil, xattr): the relaunch watcher
# runs them after the old bundle, and the copies inside it, are gone.
programs=$root/usr/libexec/standin-bin
mkdir -p "$programs"
cp "$build_dir/lib/libovstandin.so" "$programs/.."
cp "$build_dir/lib/standin-bin/"* "$programs/"
source_folder=$home/Downloads
if [ $disk_image = 1 ]; then
  image=$root/images/demo.img
  mkdir -p "$root/images"
  truncate -s 64M "$image"
  mkfs.ext4 -q -F "$image"
  device=$(losetup --find --show "$image")
  mounted="$root/Volumes/Orvane Demo"
  mkdir -p "$mounted"
  mount -t ext4 "$device" "$mounted"
  source_folder=$mounted
  echo "== disk image $image attached as $device, mounted at $mounted"
fi
source="$source_folder/$name"
make_bundle "$source"
echo "== demo application: $source"

if [ $admin = 1 ]; then
  # The older copy in Applications is a link to a folder locked against
  # this user (even against root: immutable), so the user cannot replace
  # it and an administrator's authorisation is asked for.
  locked="$root/Locked/$name"
  make_bundle "$locked"
  if [ $is_root = 1 ]; then chattr +i "$locked"; else chmod a-w "$locked"; fi
  ln -s "$locked" "$target"
  echo "== an older copy only an administrator may replace: $target -> $locked (authorisation: $auth)"
fi

# Starts the demo application as a desktop would: a clean environment whose
# home, machine root and journal are the sandbox's.
launch() {
  set -- env -i PATH="${PATH:-/usr/bin:/bin}" HOME="$home" USER=demo LANG="${LANG:-C}" TMPDIR="$root/tmp" \
    ORVANE_ROOT="$root" ORVANE_JOURNAL="$journal" ORVANE_AUTH="$auth" \
    ORVANE_STANDIN_BIN="$programs"
  for pass in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    eval "value=\${$pass-}"
    [ -n "$value" ] && set -- "$@" "$pass=$value"
  done
  if [ -n "$answers" ]; then
    "$@" ORVANE_ALERT_ANSWERS="$answers" "$source/Contents/MacOS/Orvane Demo" </dev/null
  else
    "$@" "$source/Contents/MacOS/Orvane Demo"
  fi
}

# A text as the journal writes it in a field: backslashes doubled, tabs as \t.
journal_field() {
  printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e "s/$tab/\\\\t/g"
}
# Is there a journal line named $1 whose first argument is $2 (with $3 = prefix:
# begins with $2)? Paths are compared as text, never read as patterns.
journal_has() {
  [ -f "$journal" ] || return 1
  journal_name=$1 journal_value=$(journal_field "$2") journal_mode=${3:-exact} awk -F "$tab" '
    $1 == ENVIRON["journal_name"] {
      value = ENVIRON["journal_value"]
      if (ENVIRON["journal_mode"] == "prefix" ? index($2, value) == 1 : $2 == value) found = 1
    }
    END { exit !found }' "$journal"
}

# Waits up to $4 tenths of a second for: journal_has "$1" "$2" "$3".
wait_for_record() {
  tries=0
  while [ $tries -lt "$4" ]; do
    journal_has "$1" "$2" "$3" && return 0
    sleep 0.1
    tries=$((tries + 1))
  done
  return 1
}

if [ -z "$answers" ] && [ ! -t 0 ]; then
  echo "== no terminal to ask in and no --answer: the prompt refuses, as the stand-in's alert does without"
  echo "   either. Answer from the command line instead: $prog --answer move (or refuse, refuse-suppress)"
fi
echo "== starting it${answers:+ (answer: $answer)}"
status=0
launch || status=$?
echo "== the application ended with status $status"

# What the prompt and the alerts after it showed, from the journal.
alert_answer=$(grep "^NSAlert answer${tab}" "$journal" 2>/dev/null | head -n 1 || true)
if [ "$(printf '%s' "$alert_answer" | cut -f3)" = 1 ]; then
  echo "== the box \"Do not show this message again\" was ticked"
fi
plist=$home/Library/Preferences/org.orvane.demo.plist
if grep -q "moveToApplicationsFolderAlertSuppress" "$plist" 2>/dev/null; then
  echo "== the preference moveToApplicationsFolderAlertSuppress is stored in $plist"
fi
if grep -q "^NSAlert runModal${tab}Could not move to Applications folder${tab}" "$journal" 2>/dev/null; then
  echo "== the failure alert \"Could not move to Applications folder\" was shown"
fi

ok=1
moved=0
if grep -qF "INFO -- Moving myself to the Applications folder" "$journal" 2>/dev/null \
  && grep -q "^exit${tab}0\$" "$journal" && [ -d "$target" ] && [ ! -L "$target" ]; then
  moved=1
fi

if [ $moved = 1 ]; then
  echo "== moved to $target"
  if [ -e "$source" ]; then
    echo "   the old copy stays at $source"
    [ $disk_image = 1 ] || ok=0
  else
    echo "   the old copy is gone from $source"
  fi
  # The open program notes what it started, maybe after the copy has run.
  if wait_for_record "host running from" "$target" exact 150 && wait_for_record "open launched" "$target/" prefix 50; then
    echo "== the relaunched copy reports: running from $target"
  else
    echo "== no relaunched copy reported in time"
    ok=0
  fi
  if [ $disk_image = 1 ]; then
    echo "== waiting for the disk image to be detached (5 s after the move)"
    tries=0
    while [ "$(cat "/sys/block/${device#/dev/}/loop/backing_file" 2>/dev/null)" = "$image" ] && [ $tries -lt 150 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    if [ "$(cat "/sys/block/${device#/dev/}/loop/backing_file" 2>/dev/null)" = "$image" ]; then
      echo "   still attached"
      ok=0
    else
      echo "   $device detached"
    fi
  fi
  [ "$answer" = move ] || [ -z "$answer" ] || ok=0
else
  if journal_has "host running from" "$source" && [ -d "$source" ]; then
    echo "== not moved: the application runs on from $source"
    if [ -z "$answers" ] && [ ! -t 0 ]; then
      echo "   (no terminal and no --answer; to see the move: $prog --answer move)"
    fi
  else
    echo "== not moved, and the application did not run on"
    ok=0
  fi
  [ "$status" = 0 ] || ok=0
  [ "$answer" != move ] || [ $admin = 1 -a "$auth" != grant ] || ok=0
  if [ "$answer" = refuse-suppress ]; then
    if grep -q "moveToApplicationsFolderAlertSuppress" "$plist" 2>/dev/null; then
      echo "== starting it a second time"
      : >"$journal"
      status=0
      launch || status=$?
      if grep -q "^NSAlert runModal" "$journal"; then
        echo "   it asked again"
        ok=0
      else
        echo "   it did not ask again (status $status)"
      fi
    else
      echo "== the preference was not stored"
      ok=0
    fi
  fi
fi

if [ $ok = 1 ]; then
  echo "== done"
  exit 0
fi
echo "== the demo did not end as it should; the journal follows" >&2
cat "$journal" >&2 2>/dev/null || true
exit 1
