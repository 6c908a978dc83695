#!/bin/sh
# Rewrites tests/demo/expected_outputs.txt from a run of the scene in the given build directory
# (default: build). Use it only after a change that is meant to change the demo's pictures or
# sound (a new ROM set, a renderer fix, a YM2610 change), look at or listen to what it leaves in
# BUILD/output-hashes, and commit the result.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
cmake --build "$build" --target quorvix_fixed_clock
python3 "$here/output_hashes.py" --quorvix "$build/tests/demo/quorvix_fixed_clock" \
  --roms "$build/demo-roms" --input "$here/scene.input" --expected "$here/expected_outputs.txt" \
  --work "$build/output-hashes" --refresh
