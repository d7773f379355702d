#!/usr/bin/env bash
# Installs on Debian 12 what is missing, for one of three purposes:
#   scripts/setup.sh demo   building kvhost and the plug-in and running the demo
#   scripts/setup.sh dev    the native build and its tests (the dev preset) besides:
#                           GoogleTest, the man pages' converter, the plotting libraries
#                           of `kvhost response`, the Python module's headers and tests
#                           (soundfile, Dask's distributed scheduler and mypy's stubtest
#                           among them), dpkg-shlibdeps for the Debian package's
#                           dependencies, and sox and lintian, the readers that judge
#                           kvhost's WAV headers and the package
#   scripts/setup.sh        (or "all") everything every suite needs besides: Google
#                           Benchmark, the 32-bit Windows cross compiler, Wine, clang-22 for
#                           the RealtimeSanitizer and the fuzzer, valgrind, PyWavelets for
#                           the Python module's benchmark
set -euo pipefail

demo=(cmake g++ make pkg-config libsndfile1-dev libcli11-dev)
dev=(libgtest-dev go-md2man python3-numpy python3-matplotlib binutils dpkg-dev pybind11-dev python3-dev
     python3-pytest python3-distributed python3-soundfile python3-mypy sox lintian)
rest=(libbenchmark-dev g++-mingw-w64-i686 wine wine32:i386 clang-22 libclang-rt-22-dev lld-22
      valgrind python3-pywt)

case "${1:-all}" in
  demo) packages=("${demo[@]}") ;;
  dev) packages=("${demo[@]}" "${dev[@]}") ;;
  all) packages=("${demo[@]}" "${dev[@]}" "${rest[@]}") ;;
  *) echo "usage: scripts/setup.sh [demo|dev|all]" >&2; exit 2 ;;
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
