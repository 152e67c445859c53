#!/usr/bin/env bash
# The main job: builds the system and runs the command-line acquisition tool
# against the simulating acquisition module. The tool has not landed yet; for
# now this builds the system and says so.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/build.sh" default
echo "vexx2400d built in build/default/bin. The acquisition tool (vexacq) has not landed yet."
