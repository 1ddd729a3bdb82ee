#!/usr/bin/env bash
# Installs the Debian packages orvane builds and tests with. As root it runs
# apt-get; otherwise it names what is missing and how to install it.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libplist-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang-format
  procps util-linux mount e2fsprogs btrfs-progs xfsprogs attr
  trash-cli
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "orvane needs these Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
