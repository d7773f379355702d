#!/usr/bin/env bash
# Prints which layer includes which (one line per edge, with the number of includes) and
# fails when an edge points the wrong way. The build enforces the same rule (each target
# sees only the folders it links); this shows the whole graph at once.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each layer and the layers it may include, besides itself.
declare -A allowed=(
  [abi]=""
  [dsp]=""
  [engine]="abi dsp"
  [settings]="abi"
  [plugin]="abi dsp engine settings"
  [host]="abi"
  [bankhost]="abi host"
  [tools]="abi host bankhost"
  [validate]="abi host bankhost"
  [python]="abi host bankhost"
)

status=0
for layer in abi dsp engine settings plugin host bankhost tools validate python; do
  [ -d "$layer" ] || continue
  edges=$(grep -rhoE '^#\s*include\s*"[a-z]+/' "$layer" --include='*.h' --include='*.cpp' |
            sed -E 's/.*"([a-z]+)\/.*/\1/' | grep -vx "$layer" | sort | uniq -c || true)
  if [ -z "$edges" ]; then
    echo "$layer -> (nothing)"
    continue
  fi
  while read -r count target; do
    verdict=""
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      verdict="   <-- not allowed"
      status=1
    fi
    echo "$layer -> $target ($count)$verdict"
  done <<<"$edges"
done
exit $status
