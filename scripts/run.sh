#!/usr/bin/env bash
# The main job: sets up and builds the system, then runs the command-line
# acquisition tool against the simulating acquisition module (the default
# device when no board is installed): lists the boards, grabs a burst of 16
# frames from board 0 port 0 and writes them, with a contact sheet, as PNG
# files.
#   bash scripts/run.sh [FOLDER]     (default: out/vexacq in the repository)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/out/vexacq}"
bash "$here/build.sh" default
tool="$root/build/default/bin/vexacq"
# The simulated cameras show a test chart (colour bars, a grey ramp, a
# moving square) unless the caller chose a configuration of their own.
if [ -z "${VEXSIM_CONFIG:-}${VEXSIM_CONFIG_TEXT:-}" ]; then
    export VEXSIM_CONFIG_TEXT=$'[fifo]\nfill = scene\n'
fi

echo
echo "== boards (vexacq boards)"
"$tool" boards
echo
echo "== a burst of 16 frames from board 0 port 0 (vexacq grab)"
"$tool" grab --board 0 --port 0 --format "Sim Mono 640x480" --count 16 --overwrite --out "$out"
echo
echo "The frames are $out/frame-0001.png .. frame-0016.png; all 16 side by side: $out/contact-sheet.png"
