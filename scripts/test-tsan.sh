#!/usr/bin/env bash
# Builds the project with ThreadSanitizer into build-tsan/ (or
# $KL_TSAN_BUILD_DIR) and runs the test labels that hold threads: core, db and
# threading. Run it before resolving work that touches threads.
#
# Qt comes from Debian and is not built with ThreadSanitizer, so the tool does
# not see the synchronisation done inside Qt. scripts/tsan-qt.supp suppresses
# only the reports whose racing access lies wholly inside a Qt library; every
# report on our own code stays. Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KL_TSAN_BUILD_DIR:-$root/build-tsan}"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKL_SANITIZERS=thread \
  -DKL_SHARED_LIBS=ON -DKL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -- -j"${KL_BUILD_JOBS:-$(nproc)}"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-qt.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
cd "$build"
ctest --output-on-failure -j"${KL_TEST_JOBS:-$(nproc)}" -L '^(core|db|threading)$' "$@"
