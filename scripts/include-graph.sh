#!/usr/bin/env bash
# Prints which layer includes which (one line per edge, with the number of includes) and
# fails when an edge points the wrong way. The build enforces the same rule (each target
# sees only the folders it links); this shows the whole graph at once.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers, lowest first. host/bridge is a layer of its own inside the host's folder: the
# bridge's client and server over the wire format they share, above the generic host.
layers=(abi dsp engine settings plugin host host/bridge bankhost watch tools validate python)

# Each layer and the layers it may include, besides itself.
declare -A allowed=(
  [abi]=""
  [dsp]=""
  [engine]="abi dsp"
  [settings]="abi"
  [plugin]="abi dsp engine settings"
  [host]="abi"
  [host/bridge]="abi host"
  [bankhost]="abi host"
  [watch]="abi host"
  [tools]="abi host bankhost"
  [validate]="abi host bankhost watch"
  [python]="abi host bankhost"
)
# The one include that points up, and why: the generic host opens a path ending in .dll
# through the bridge, so that every host of the host side runs the DLL under Wine alike.
declare -A excepted=(
  ["host/PluginLibrary.cpp host/bridge"]=1
)

# The layer an include names: host/bridge/… is host/bridge, any other folder/… its folder.
layer_of() {
  case "$1" in
    host/bridge/*) echo host/bridge ;;
    *) echo "${1%%/*}" ;;
  esac
}

status=0
for layer in "${layers[@]}"; do
  [ -d "$layer" ] || continue
  # The files of this layer, without those of a layer nested in its folder.
  files=$(find "$layer" \( -name '*.h' -o -name '*.cpp' \) | sort)
  for nested in "${layers[@]}"; do
    [[ "$nested" == "$layer"/* ]] && files=$(grep -v "^$nested/" <<<"$files" || true)
  done
  edges=""
  for file in $files; do
    while read -r included; do
      [ -n "$included" ] || continue
      target=$(layer_of "$included")
      [ "$target" = "$layer" ] && continue
      [ -n "${excepted["$file $target"]:-}" ] && target="$target (excepted: $file)"
      edges+="$target"$'\n'
    done < <(grep -hoE '^#\s*include\s*"[a-z]+/[^"]*"' "$file" | sed -E 's/.*"(.*)"/\1/')
  done
  if [ -z "$edges" ]; then
    echo "$layer -> (nothing)"
    continue
  fi
  while read -r count target; do
    verdict=""
    if [[ "$target" != *"(excepted:"* && " ${allowed[$layer]} " != *" $target "* ]]; then
      verdict="   <-- not allowed"
      status=1
    fi
    echo "$layer -> $target ($count)$verdict"
  done < <(sed '/^$/d' <<<"$edges" | sort | uniq -c)
done
exit $status
