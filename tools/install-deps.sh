#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. As root it runs
# apt-get for whatever is missing; otherwise it names the first missing package.
# Then it sets up i386 wine for the wine32 test layer (qemu user emulation
# through binfmt_misc); where that cannot be done, it says why and goes on:
# the layer's tests then report themselves skipped.
set -euo pipefail
packages=(make cmake g++ g++-mingw-w64-i686 g++-mingw-w64-x86-64 nasm pkg-config
          libunicorn-dev libcapstone-dev libgtest-dev wine64 xvfb xauth imagemagick
          clang libclang-rt-dev libelf-dev qemu-user-static)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing package: ${missing[0]} (install it with apt-get, or run make as root)" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ---- i386 wine for the wine32 layer ----
binfmt=/proc/sys/fs/binfmt_misc
# i386 ELF files go to qemu-i386-static; F: qemu is opened now, so that it
# also serves programs in other mount namespaces and chroots.
qemu_i386=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'

wine32_not_set_up() {
  echo "wine32 layer not set up: $1; its tests will report themselves skipped." >&2
}

set_up_wine32() {
  if [ -e "$binfmt/qemu-i386" ] && installed wine32:i386; then return 0; fi
  if [ "$(id -u)" -ne 0 ]; then wine32_not_set_up "run make as root to set it up"; return 0; fi
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || { wine32_not_set_up "binfmt_misc cannot be mounted"; return 0; }
  fi
  if [ ! -e "$binfmt/qemu-i386" ]; then
    printf '%s' "$qemu_i386" > "$binfmt/register" 2>/dev/null \
      || { wine32_not_set_up "i386 ELF files cannot be registered with binfmt_misc"; return 0; }
  fi
  # wine32:i386 after the registration: its i386 post-install scripts run through qemu.
  if ! installed wine32:i386; then
    echo "Installing: wine32:i386"
    export DEBIAN_FRONTEND=noninteractive
    dpkg --add-architecture i386
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null \
      || { wine32_not_set_up "wine32:i386 could not be installed"; return 0; }
  fi
}
set_up_wine32
