#!/usr/bin/env bash
# Configures and builds the project into build/ (or $KL_BUILD_DIR): the
# testing build with the tests and benchmarks.
#
#   scripts/build.sh --product   the program alone, as it ships (no testing
#                                overrides), into build-product/ (or
#                                $KL_PRODUCT_BUILD_DIR)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = "--product" ]; then
  build="${KL_PRODUCT_BUILD_DIR:-$root/build-product}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKL_TESTING_BUILD=OFF -DBUILD_TESTING=OFF -DKL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target korvalink korvalink_distributor -- -j"$(nproc)"
else
  build="${KL_BUILD_DIR:-$root/build}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -- -j"$(nproc)"
fi
