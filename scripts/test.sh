#!/usr/bin/env bash
# test.sh - set everything up and run the whole test suite: unit, system,
# interop (where network namespaces are allowed) and the short fuzz runs,
# then the unit and system suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
if [ "$(id -u)" -ne 0 ]; then
  echo "== interop: the network-namespace cases are skipped (they need root) =="
fi
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

echo "== fuzz (short runs) =="
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEMO_FUZZ=ON -DVEMO_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzzers
(cd build-fuzz && ctest --output-on-failure -L fuzz -j"$(nproc)")

echo "== sanitizers =="
BUILD_DIR=build-asan scripts/setup.sh -DVEMO_SANITIZE=ON -DVEMO_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j"$(nproc)" \
  --timeout 600 -L 'unit|system'
