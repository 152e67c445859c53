#!/usr/bin/env bash
# scripts/build.sh [preset]: installs what is missing, configures once and
# builds incrementally (ninja -j2; the build machines have two cores).
# VEX_BUILD_TARGETS (space-separated) builds only those targets.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
preset="${1:-default}"

bash "$here/setup.sh"
cd "$root"
# Objects compiled in another checkout on this machine are reused: paths
# below the checkout are hashed relative to it.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
if [ ! -f "build/$preset/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake --preset "$preset" "${launcher[@]}" >/dev/null
fi
if [ -n "${VEX_BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build --preset "$preset" --target $VEX_BUILD_TARGETS -- -j"${VEX_JOBS:-2}"
else
  cmake --build --preset "$preset" -- -j"${VEX_JOBS:-2}"
fi
