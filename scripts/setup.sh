#!/usr/bin/env bash
# Installs on Debian 12 what is missing, for one of two purposes:
#   scripts/setup.sh demo   building kvhost and the plug-in and running the demo
#   scripts/setup.sh        (or "all") everything the tests need besides: GoogleTest, Google
#                           Benchmark, the 32-bit Windows cross compiler, Wine and the
#                           plotting libraries of `kvhost response`, and the Python
#                           module's headers and tests (pybind11, pytest, PyWavelets)
set -euo pipefail

demo=(cmake g++ make pkg-config libsndfile1-dev libcli11-dev)
rest=(libgtest-dev libbenchmark-dev g++-mingw-w64-i686 wine wine32:i386 python3-numpy
      python3-matplotlib binutils clang-22 libclang-rt-22-dev lld-22 valgrind
      pybind11-dev python3-dev python3-pytest python3-pywt)

case "${1:-all}" in
  demo) packages=("${demo[@]}") ;;
  all) packages=("${demo[@]}" "${rest[@]}") ;;
  *) echo "usage: scripts/setup.sh [demo|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${missing[*]}"
# Wine's 32-bit half comes from the i386 architecture.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq \
  "${missing[@]}" >/dev/null
