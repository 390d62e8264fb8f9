#!/usr/bin/env bash
# Budget of the pick-list copier's name lookups, measured as a whole process:
#   - `tovik FORCE` copying one group of 10,000 entries to destinations that do not exist yet
#     (all in one directory, which therefore grows to 10,000 files) takes under 2 s, both in a
#     directory of their own and in the BBS directory, where the run has just written screens.
# Each destination is looked up ignoring case before it is created, so the cost that grows
# with the directory is the lookup; the copies themselves are one small file each.
# Not part of the test command. Needs the default preset's build (tovik and make_bbs).
# Usage: bash bench/pick_list_budget.sh [entries] [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-10000}
runs=${2:-3}
. bench/budget_common.sh

scratch=$(new_scratch pick)
trap 'rm -rf "$scratch"' EXIT
"$make_bbs" "$scratch" --sysinfo 5000 --users 10 --dat --log-path "" --file SOURCE.TXT=copied

cd "$scratch"
status=0
for place in 'OUT\' ''; do
  awk -v n="$entries" -v p="$place" \
    'BEGIN {for (i = 1; i <= n; i++) printf "SOURCE.TXT %sD%07d.TXT\r\n", p, i}' >TOVIK.PCK
  times=()
  for ((i = 0; i < runs; i++)); do
    rm -rf OUT D*.TXT && mkdir OUT
    t0=$(now_ns)
    "$tovik" FORCE >/dev/null
    t1=$(now_ns)
    times+=($((t1 - t0)))
    copied=$(find . -name 'D*.TXT' | wc -l)
    [ "$copied" -eq "$entries" ] || { echo "only $copied of $entries destinations written"; exit 1; }
  done
  ms=$(printf '%s\n' "${times[@]}" | median | awk '{printf "%.0f", $1 / 1e6}')
  where=${place:-the BBS directory}
  echo "tovik FORCE, $entries new destinations in ${where%\\} ($(df --output=fstype . | tail -n 1 | tr -d ' ')):"
  echo "  median of $runs runs: $ms ms (budget 2000 ms)"
  [ "$ms" -lt 2000 ] || { echo "OVER BUDGET"; status=1; }
done
[ "$status" -eq 0 ] && echo "within budget"
exit "$status"
