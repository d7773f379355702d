#!/usr/bin/env bash
# Sets up, builds and runs every suite: native, under AddressSanitizer and
# UndefinedBehaviorSanitizer, under the RealtimeSanitizer, and the 32-bit Windows build
# under Wine; each runs kvvalidate at strictness 5 on its library (the DLL under Wine). Also
# builds the benchmarks (they are run by hand: nothing is judged on time).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh all

jobs=$(nproc)
export WINEDEBUG=-all
# Start the Wine server once so that the first test does not wait for it.
wineboot -i >/dev/null 2>&1 || true

for preset in native asan rtsan win32; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

for preset in bench bench-win32; do
  echo "=== $preset (build only) ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
echo "all suites passed"
