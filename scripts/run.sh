#!/usr/bin/env bash
# Installs what is missing, builds the program as it ships (no testing
# overrides, in build-product/ or $KL_PRODUCT_BUILD_DIR) and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" --product
exec "${KL_PRODUCT_BUILD_DIR:-$root/build-product}/src/app/korvalink" "$@"
