#!/usr/bin/env bash
# scripts/test.sh [preset] [ctest arguments...]
# Sets everything up, builds the preset (default: "default") and runs its
# tests. Extra arguments go to ctest, e.g. "scripts/test.sh tsan -L concurrency".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
preset="${1:-default}"
shift || true

bash "$here/build.sh" "$preset"
cd "$root/build/$preset"
ctest --output-on-failure -j"${VEX_JOBS:-2}" --timeout 300 "$@"
