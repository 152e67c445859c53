#!/usr/bin/env bash
# scripts/build.sh [preset]: installs what is missing, configures once and
# builds incrementally (ninja -j2; the build machines have two cores).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
preset="${1:-default}"

bash "$here/setup.sh"
cd "$root"
if [ ! -f "build/$preset/build.ninja" ]; then
  cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" -- -j"${VEX_JOBS:-2}"
