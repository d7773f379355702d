#!/usr/bin/env bash
# Runs the demo under valgrind's memcheck: no invalid read or write, no use of an
# uninitialised value, no block lost. Exits non-zero on the first such error. Extra
# arguments go to `kvhost demo` (default: a 1-second signal, which covers every path).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target kvhost SubbandMixer
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
[ $# -gt 0 ] || set -- --seconds 1
valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  build/native/bin/kvhost demo -o "$out" "$@"
echo "memcheck: the demo is clean"
