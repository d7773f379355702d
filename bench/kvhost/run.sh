#!/bin/sh
# kvhost's whole command against sox doing the same reads and writes, in one run, pinned to
# one core: a generated one-hour 48 kHz stereo recording (16-bit, as most are) split with
# the defaults, and its subband files rebuilt into a 16-bit recording. Each pair reads and
# writes as many samples of the same types, and rounds the same way:
#
#   analyze  kvhost: the 16-bit recording into the five float subband files;
#            sox:    the same recording into one float file (float.wav) of as many samples;
#   synth    kvhost: the five float subband files into a 16-bit recording, --dither none;
#            sox:    float.wav, as many float samples in one file, into a 16-bit recording,
#                    -D (no dither);
#   tpdf     the same two with TPDF dither on both sides (kvhost's default for 16-bit
#            outputs; sox's dither effect);
#   dll      analyze and synth (--dither none) through the 32-bit library under Wine (the
#            bridge), where the build made it: their ratio is to the native kvhost's, Wine's
#            start included.
#
# Usage: bench/kvhost/run.sh [BUILD_DIR] [SECONDS] [CORE] [RUNS]
# (defaults build/native, 3600, 2, 3). Needs sox. The files go to a scratch folder in
# $TMPDIR (or /tmp), removed at the end: an hour takes 5 GB there. Prints one table; the ratio is kvhost's wall time over sox's (over native
# kvhost's for the DLL), each the best of RUNS. The two processes of a bridged run share
# the one core.
set -eu
build=${1:-build/native}
seconds=${2:-3600}
core=${3:-2}
runs=${4:-3}
kvhost="$(cd "$build/bin" && pwd)/kvhost"
dll="$(cd "$build" && pwd)/win32/bin/SubbandMixer.dll"
command -v sox > /dev/null || { echo "bench/kvhost: needs sox" >&2; exit 1; }
[ -x "$kvhost" ] || { echo "bench/kvhost: no kvhost in $build/bin" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvhost-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cd "$scratch"

# Noise plus a sweep, so that nothing compresses or runs as a special case.
sox -n -r 48000 -c 2 -b 16 in.wav synth "$seconds" pinknoise synth "$seconds" sine mix \
  20-20000 vol 0.5 2> /dev/null

# The inputs of the timed runs, made untimed: the subband files and sox's float file.
"$kvhost" analyze in.wav -o bands/in -q
sox in.wav -e floating-point -b 32 float.wav

# Wall seconds of the command given, best of $runs. Each run writes into out/, emptied
# before it untimed, so that no run pays for removing the one before it.
best() {
  b=""
  for _ in $(seq "$runs"); do
    rm -rf out && mkdir out
    t0=$(date +%s.%N)
    taskset -c "$core" "$@" > /dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  rm -rf out
  echo "$b"
}

a_kv=$(best "$kvhost" analyze in.wav -o out/in -q)
a_sox=$(best sox in.wav -e floating-point -b 32 out/float.wav)
s_kv=$(best "$kvhost" synth bands/in.band*.wav -o out/back.wav -q --dither none)
s_sox=$(best sox -D float.wav -b 16 -e signed-integer out/back.wav)
d_kv=$(best "$kvhost" synth bands/in.band*.wav -o out/back.wav -q --dither tpdf)
d_sox=$(best sox -D float.wav -b 16 -e signed-integer out/back.wav dither)
a_dll="" s_dll=""
if [ -f "$dll" ] && command -v wine > /dev/null; then
  export WINEDEBUG=-all
  # Wine's server started once before, as it stays up between runs.
  wine cmd /c exit > /dev/null 2>&1 || true
  a_dll=$(best "$kvhost" analyze in.wav -o out/in -q --plugin "$dll")
  s_dll=$(best "$kvhost" synth bands/in.band*.wav -o out/back.wav -q --dither none --plugin "$dll")
fi

realtime() { echo "scale=0; $seconds / $1" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc | sed 's/^\./0./'; }
row() {  # name, kvhost seconds, baseline's name, baseline seconds
  printf '%-8s %10.2f %8s %10s %8.2f %8s %7s\n' "$1" "$2" "$(realtime "$2")" "$3" "$4" \
    "$(realtime "$4")" "$(ratio "$2" "$4")"
}
printf '%-8s %10s %8s %10s %8s %8s %7s\n' command "kvhost s" "x RT" against "s" "x RT" ratio
row analyze "$a_kv" sox "$a_sox"
row synth "$s_kv" sox "$s_sox"
row tpdf "$d_kv" sox "$d_sox"
if [ -n "$s_dll" ]; then
  row dll-an "$a_dll" native "$a_kv"
  row dll-syn "$s_dll" native "$s_kv"
fi
echo "(${seconds} s of 48 kHz stereo, best of ${runs}, pinned to core $core)"
