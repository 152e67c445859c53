#!/usr/bin/env bash
# Installs the Debian packages the build needs (when run as root), or prints
# the apt-get line to run. Quiet and quick when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc git
  ccache                        # reuses objects across builds and clean clones
  googletest libgtest-dev libgmock-dev
  libbenchmark-dev
  libcli11-dev libpng-dev
  pybind11-dev python3-dev python3-numpy python3-pytest   # the Python client vexauto and its tests
  pkgconf                       # the install test builds a client through pkg-config
  clang-14 libclang-rt-14-dev   # the "fuzz" preset (scripts/fuzz.sh)
  libaravis-dev libusb-1.0-0-dev   # the GenICam module (genicam/); aravis-0.8.pc needs libusb's
  libcpp-httplib-dev libturbojpeg0-dev nlohmann-json3-dev   # vexacq view: HTTP, JPEG, JSON
  chromium chromium-driver python3-selenium                 # vexacq view's browser test (ctest -L browser)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: missing packages; run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
