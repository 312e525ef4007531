#!/usr/bin/env bash
# Builds the project with ThreadSanitizer into build-tsan/ (or
# $KL_TSAN_BUILD_DIR) and runs the test labels that hold threads: core, db and
# threading. Run it before resolving work that touches threads.
#
# Qt comes from Debian and is not built with ThreadSanitizer. Every test
# program loads tests/support/tsan/qtsyncannotations.cpp first, which tells
# the checker what Qt's mutexes, read-write locks, wait conditions,
# semaphores, thread ends and event queue order; scripts/tsan-qt.supp leaves
# out only what happens inside Qt and the libraries under it. The threading
# label holds the check's own probe: "tsanprobe ordered" must pass without a
# report, "tsanprobe racy" and "tsanprobe racy-signal" (a race followed by a
# signal nobody on the reading thread receives) must be reported, and so must
# "tsanprobe lock-order" (two locks taken in both orders), so the script fails
# when the checker has gone blind. Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KL_TSAN_BUILD_DIR:-$root/build-tsan}"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKL_SANITIZERS=thread \
  -DKL_SHARED_LIBS=ON -DKL_BUILD_BENCH=OFF >/dev/null
# Only what the labels run: the libraries, their tests and the probe.
targets=$(cd "$build" && ctest -N -L '^(core|db|threading)$' | sed -n 's/^ *Test *#[0-9]*: [a-zA-Z]*-//p' \
  | grep -v '^tsanprobe-' | sort -u)
cmake --build "$build" --target $targets tsanprobe -- -j"${KL_BUILD_JOBS:-$(nproc)}"

# Races and lock-order cycles: the lock order the checker holds our locks to
# is recorded in docs/architecture.md (Threads and time).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:detect_deadlocks=1:suppressions=$root/scripts/tsan-qt.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
# As in the sanitizer suite, thirty kills of the move child put every
# recovery path under the checker; the harness also ends early, past its time
# budget, on a machine too loaded for even those.
export KL_MOVE_HARNESS_KILLS="${KL_MOVE_HARNESS_KILLS:-30}"
cd "$build"
ctest --output-on-failure -j"${KL_TEST_JOBS:-$(nproc)}" -L '^(core|db|threading)$' "$@"
