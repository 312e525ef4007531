#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/step-times.sh
. "$root/scripts/step-times.sh"
"$root/scripts/deps.sh"
timed_step "optimised build" "$root/scripts/build.sh"
cd "${KL_BUILD_DIR:-$root/build}"
timed_step "optimised suite ($(ctest -N "$@" | sed -n 's/^Total Tests: //p') tests)" \
  ctest --output-on-failure -j"$(nproc)" "$@"
