#!/usr/bin/env bash
# The main job in one command: installs what is missing, builds the native preset and runs
# the demo, which splits a generated test signal into subbands, rebuilds it through the
# plug-in block by block, writes the WAV files to out/demo and prints its report.
# Arguments are passed on to `kvhost demo` (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
exec ./build/native/bin/kvhost demo -o out/demo "$@"
