#!/usr/bin/env bash
# setup.sh - install what the build needs (Debian packages), then configure
# and build into build/.  Safe to run again: it installs only what is missing.
#   scripts/setup.sh [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  libboost-context-dev libgtest-dev libgmock-dev libbenchmark-dev
  tcl-dev libncurses-dev libslirp-dev libvdeplug-dev libpcap-dev
  iproute2 iputils-ping vde2 tshark arping socat python3-scapy dnsmasq-base nftables
  clang libclang-rt-dev tmux snmp snmpd python3-matplotlib
  tftpd-hpa tftp-hpa finger fingerd openbsd-inetd rsh-redone-server netcat-openbsd
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi

BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
