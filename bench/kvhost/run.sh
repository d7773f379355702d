#!/bin/sh
# kvhost's whole command against sox doing the same reads and writes, in one run, pinned to
# one core: a generated one-hour 48 kHz stereo recording (16-bit, as most are) split with
# the defaults, and its subband files rebuilt into a 16-bit recording.
#
#   analyze  reads the recording, writes the five float subband files;
#   sox      reads the recording, writes one float file of as many samples;
#   synth    reads the five subband files, writes the 16-bit recording;
#   sox      reads the five subband files (as raw floats, one after another), writes one
#            16-bit file of as many samples;
#   dll      the same synth through the 32-bit library under Wine (the bridge), where the
#            build made it: its ratio is to the native synth, Wine's start included.
#
# Usage: bench/kvhost/run.sh [BUILD_DIR] [SECONDS] [CORE]
# (defaults build/native, 3600, 2). Needs sox. The files go to a scratch folder, removed
# at the end. Prints one table; the ratio is kvhost's wall time over sox's. The two
# processes of a bridged run share the one core.
set -eu
build=${1:-build/native}
seconds=${2:-3600}
core=${3:-2}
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

# Wall seconds of the command given, best of three.
best() {
  b=""
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    taskset -c "$core" "$@" > /dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}

a_kv=$(best "$kvhost" analyze in.wav -o bands/in -q)
a_sox=$(best sox in.wav -e floating-point -b 32 float.wav)
raw=""
for f in bands/in.band*.wav; do raw="$raw -t f32 -r 48000 -c 2 $f"; done
s_kv=$(best "$kvhost" synth bands/in.band*.wav -o back.wav -q)
# shellcheck disable=SC2086 # the raw inputs are words on purpose
s_sox=$(best sox $raw -b 16 -e signed-integer back-sox.wav)
s_dll=""
if [ -f "$dll" ] && command -v wine > /dev/null; then
  export WINEDEBUG=-all
  # Wine's server started once before, as it stays up between runs.
  wine cmd /c exit > /dev/null 2>&1 || true
  s_dll=$(best "$kvhost" synth bands/in.band*.wav -o back-dll.wav -q --plugin "$dll")
fi

realtime() { echo "scale=0; $seconds / $1" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc; }
printf '%-8s %10s %8s %10s %8s %7s\n' command "kvhost s" "x RT" "sox s" "x RT" ratio
printf '%-8s %10.2f %8s %10.2f %8s %7s\n' analyze "$a_kv" "$(realtime "$a_kv")" "$a_sox" \
  "$(realtime "$a_sox")" "$(ratio "$a_kv" "$a_sox")"
printf '%-8s %10.2f %8s %10.2f %8s %7s\n' synth "$s_kv" "$(realtime "$s_kv")" "$s_sox" \
  "$(realtime "$s_sox")" "$(ratio "$s_kv" "$s_sox")"
if [ -n "$s_dll" ]; then
  printf '%-8s %10.2f %8s %10s %8s %7s\n' dll "$s_dll" "$(realtime "$s_dll")" "synth:" \
    "$(printf '%.2f' "$s_kv")" "$(ratio "$s_dll" "$s_kv")"
fi
echo "(${seconds} s of 48 kHz stereo, best of three, pinned to core $core)"
