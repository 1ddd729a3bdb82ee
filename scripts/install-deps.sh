#!/usr/bin/env bash
# Installs the Debian packages orvane builds and tests with. As root it runs
# apt-get (waiting for another installer's lock); otherwise it names what is
# missing and how to install it.
#   scripts/install-deps.sh        everything: build, tests, benchmarks, CI
#   scripts/install-deps.sh demo   only what scripts/demo.sh builds and runs
set -euo pipefail

demo=(
  cmake ninja-build g++ pkg-config libplist-dev
  procps util-linux mount e2fsprogs
)
rest=(
  libgtest-dev libgmock-dev libbenchmark-dev
  make  # CMake's default generator: a host's own build, as the README's consumer
  clang-format
  btrfs-progs xfsprogs attr
  time  # the benchmarks read peak memory through it
  trash-cli
  libglib2.0-bin  # gio: the login-item test starts its autostart entry for real
  python3
  # liborvane.dylib, cross-built for macOS: clang, lld's Mach-O linker, the
  # llvm tools (lipo, objdump, nm, jitlink) and libc++'s headers
  clang-14 lld-14 llvm-14 libc++-14-dev libc++abi-14-dev
  # the fuzz targets: libFuzzer and clang's sanitizer runtimes
  libclang-rt-14-dev
)
case ${1:-all} in
  all) packages=("${demo[@]}" "${rest[@]}") ;;
  demo) packages=("${demo[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [all|demo]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Wait up to 10 minutes for another apt-get or unattended-upgrades.
  lock=(-o DPkg::Lock::Timeout=600)
  apt-get "${lock[@]}" update -qq
  apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "orvane needs these Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
