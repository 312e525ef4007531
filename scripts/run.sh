#!/usr/bin/env bash
# Runs the client's main job on local servers: installs what is missing,
# builds the program as it ships (no testing overrides) together with the
# test registration server, the harness client and the launcher
# kl_local_run (into build-run/ or $KL_RUN_BUILD_DIR), then starts the test
# registration server and Apache WebDAV on 127.0.0.1, prepares an account
# logged in with one Space, and starts the client with its window. Its
# servers stop when the client quits.
#
#   scripts/run.sh                   one device; its Space folder is printed
#   scripts/run.sh --second-device   a second device of the account keeps a
#                                    second folder in step with the first
#   --user NAME                      the account's name (default alex); given
#                                    twice, a second local account with a window
#                                    of its own, which the check invites into
#                                    the Space (--user alex --user bob)
#   --webdav URL                     a WebDAV share (http://user:password@host/path/)
#                                    for the Space instead of the local Apache
#   --regserver NAME,URL,KEYS        a real registration server (password in
#                                    KL_RUN_PASSWORD) instead of the test one
#   --check FOLDER                   non-interactive: window, screenshot into
#                                    FOLDER, a file from the first device to the
#                                    second, an invitation to the second
#                                    account, then the end (exit code 0 or 1)
#
# Without DISPLAY the clients run under Xvfb with a tray host. Each run
# prepares its devices again below $KL_RUN_STATE_DIR (default
# ~/.local/share/korvalink-local-run); the previous run's folders are kept
# once as korvalink-local-run.previous. KL_BUILD_JOBS limits the build jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="${KL_RUN_BUILD_DIR:-$root/build-run}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKL_TESTING_BUILD=OFF -DBUILD_TESTING=ON -DKL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target korvalink korvalink_distributor kl_harness kl_test_regserver kl_local_run \
  -- -j"${KL_BUILD_JOBS:-$(nproc)}"

state="${KL_RUN_STATE_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/korvalink-local-run}"
if [ -d "$state" ]; then
  rm -rf "$state.previous"
  mv "$state" "$state.previous"
fi
display=()
if [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY: the clients run under Xvfb (see the --check option for a screenshot)."
  display=(--xvfb)
fi
exec "$build/tests/harness/kl_local_run" --client "$build/src/app/korvalink" --state "$state" \
  "${display[@]}" "$@"
