#!/usr/bin/env bash
# Builds a Debug configuration with AddressSanitizer and UndefinedBehavior-
# Sanitizer into build-asan/ (or $KL_ASAN_BUILD_DIR) and runs the test suite
# in it (the benchmarks run in no test; the optimised build builds them).
# Every finding ends the test program, so a test that trips one fails.
# The libraries are compiled at -O1 with line tables only (-g1): the
# sanitizers' reports keep their file:line frames, the instrumented tests run
# faster than at -O0, and the objects are a fifth of the size. The test
# programs' own code compiles at -O0 (see kl_compile_as_test_code).
# Arguments go to ctest ("scripts/test-sanitizers.sh -L db" runs one slice).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KL_ASAN_BUILD_DIR:-$root/build-asan}"
# shellcheck source=scripts/step-times.sh
. "$root/scripts/step-times.sh"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKL_SANITIZERS=address,undefined \
  -DKL_SHARED_LIBS=ON -DKL_BUILD_BENCH=OFF "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" >/dev/null
timed_step "sanitizer build" cmake --build "$build" -- -j"${KL_BUILD_JOBS:-$(nproc)}"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Qt Script keeps a few small allocations of its own engine to the end.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The optimised run kills the move child a hundred times; here a third of that
# is enough to put every recovery path under the sanitizers.
export KL_MOVE_HARNESS_KILLS="${KL_MOVE_HARNESS_KILLS:-30}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd "$build"
timed_step "sanitizer suite ($(ctest -N "$@" | sed -n 's/^Total Tests: //p') tests)" \
  ctest --output-on-failure -j"${KL_TEST_JOBS:-$(nproc)}" "$@"
