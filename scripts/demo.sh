#!/usr/bin/env bash
# The main job in one command: installs what the demo needs when it is missing (a compiler,
# CMake, libsndfile and CLI11: no test libraries, no cross compiler, no Wine), builds kvhost
# and the plug-in in build/demo, and runs the demo, which splits a generated test signal
# into subbands, rebuilds it through the plug-in block by block, writes the sound files to
# out/demo and prints its report. Arguments are passed on to `kvhost demo` (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh demo
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DSUBBANDMIXER_TESTS=OFF -DSUBBANDMIXER_BRIDGE=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target kvhost
exec ./build/demo/bin/kvhost demo -o out/demo "$@"
