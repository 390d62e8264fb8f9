#!/usr/bin/env bash
# Budget of the pick-list copier, measured as whole processes side by side with the build of an
# earlier commit (781566b unless BASE names another), the two taking turns run by run:
#   - `tovik FORCE` copying one group of 10,000 entries to destinations that do not exist yet
#     takes at most 1.1 times as long as the earlier build's;
#   - 30,000 such entries take at most 3.3 times as long as 10,000 (the cost grows with the
#     files written, not with the square of the folder).
# 1,000 entries are shown beside them. The destinations are in a directory of their own, which
# grows to that many files; each run starts with it empty. The earlier build at 30,000 is not
# run (it took minutes).
# Not part of the test command. Needs the default preset's build (tovik and make_bbs).
# Usage: bash bench/pick_list_budget.sh [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
. bench/budget_common.sh
base=${BASE:-781566b}
old=$(tovik_of "$base")

scratch=$(new_scratch pick)
trap 'rm -rf "$scratch"' EXIT
status=0
for entries in 1000 10000 30000; do
  board="$scratch/board-$entries"
  mkdir "$board"
  "$make_bbs" "$board" --sysinfo 5000 --users 10 --dat --log-path "" --file SOURCE.TXT=copied
  awk -v n="$entries" 'BEGIN {for (i = 1; i <= n; i++) printf "SOURCE.TXT OUT\\D%07d.TXT\r\n", i}' \
    >"$board/TOVIK.PCK"
  reset="rm -rf '$board/OUT' && mkdir '$board/OUT'"
  echo "tovik FORCE, $entries new destinations ($(df --output=fstype "$board" | tail -n 1 | tr -d ' ')):"
  if [ "$entries" -le 10000 ]; then
    budget=()
    [ "$entries" -eq 10000 ] && budget=(--budget "this/$base<=1.1")
    side_by_side "$runs" "${budget[@]}" \
      "this=$reset ;; cd '$board' && exec '$tovik' FORCE" \
      "$base=$reset ;; cd '$board' && exec '$old' FORCE" || status=1
  else
    side_by_side "$runs" --budget "30000/10000<=3.3" \
      "30000=$reset ;; cd '$board' && exec '$tovik' FORCE" \
      "10000=rm -rf '$scratch/board-10000/OUT' && mkdir '$scratch/board-10000/OUT' ;; cd '$scratch/board-10000' && exec '$tovik' FORCE" ||
      status=1
  fi
  copied=$(find "$board/OUT" -name 'D*.TXT' | wc -l)
  [ "$copied" -eq "$entries" ] || { echo "only $copied of $entries destinations written"; exit 1; }
done
[ "$status" -eq 0 ] && echo "within budget" || echo "OVER BUDGET"
exit "$status"
