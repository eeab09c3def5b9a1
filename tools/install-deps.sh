#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. As root it runs
# apt-get for whatever is missing; otherwise it names the first missing package.
set -euo pipefail
packages=(make cmake g++ g++-mingw-w64-i686 g++-mingw-w64-x86-64 nasm pkg-config
          libunicorn-dev libcapstone-dev libgtest-dev wine64 xvfb xauth imagemagick
          clang libclang-rt-dev libelf-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing package: ${missing[0]} (install it with apt-get, or run make as root)" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
