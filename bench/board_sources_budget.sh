#!/usr/bin/env bash
# The board sources side by side, as whole processes in one run, on boards of 100,000 users:
#   - `tovik FORCE` with SYSINFO.BBS and USERS.BBS (100,000 records, 15.8 MB): the reference;
#   - `tovik --calls N --messages N FORCE`: the run without any board file, the screens alone;
#   - `tovik --bbs wwiv:wwiv FORCE` on a WWIV data/user.lst of the same 100,000 users (1024-byte
#     records, 102 MB): budget, what it takes more than the run without board files is at most
#     1.1 times `cat user.lst > /dev/null`;
#   - `tovik --bbs synchronet:ctrl FORCE` (dsts.ini and ten years of csts.tab: the totals are
#     two numbers whatever the number of users): budget 1.1 times the reference run's time
#     (it reads less, but on a busy machine the two medians are within noise of each other).
# Medians of 21 or more runs each, page cache warm. Not part of the test command. Needs the
# default preset's build (tovik and make_bbs).
# Usage: bash bench/board_sources_budget.sh [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/budget_common.sh

scratch=$(new_scratch sources)
trap 'rm -rf "$scratch"' EXIT
users=100000
messages=1,7,0,30,2
"$make_bbs" "$scratch" --sysinfo 48211 --users "$users" --messages "$messages"
rows=()
for ((d = 0; d < 3650; d++)); do
  rows+=(--sbbs-row "$(date -u -d "2016-03-05 + $d days" +%Y%m%d),30,8")
done
"$make_bbs" "$scratch" --synchronet ctrl --sbbs-total 48211,800000 --sbbs-today 4,2 "${rows[@]}"
"$make_bbs" "$scratch" --wwiv wwiv --wwiv-calls 48211 --wwiv-today 03/05/26,4,2 \
  --wwiv-users "$users" --messages "$messages"
cd "$scratch"
for _ in 1 2 3; do cat USERS.BBS wwiv/data/user.lst ctrl/csts.tab >/dev/null; done

declare -A args=(
  [users]="FORCE"
  [wwiv]="--bbs wwiv:wwiv FORCE"
  [synchronet]="--bbs synchronet:ctrl FORCE"
  [given]="--calls 48211 --messages 800000 FORCE"
)
order=(users wwiv synchronet given)
declare -A times
cat_times=()
for name in "${order[@]}"; do
  # shellcheck disable=SC2086
  "$tovik" ${args[$name]} >/dev/null  # a first run fills the history where it can
done
for ((i = 0; i < runs; i++)); do
  for name in "${order[@]}"; do
    t0=$(now_ns)
    # shellcheck disable=SC2086
    "$tovik" ${args[$name]} >/dev/null
    t1=$(now_ns)
    times[$name]+="$((t1 - t0)) "
  done
  t0=$(now_ns); cat wwiv/data/user.lst >/dev/null; t1=$(now_ns)
  cat_times+=($((t1 - t0)))
done
ms() { tr ' ' '\n' | grep . | median | awk '{printf "%.2f", $1 / 1e6}'; }
declare -A median_ms
for name in "${order[@]}"; do
  median_ms[$name]=$(echo "${times[$name]}" | ms)
done
cat_ms=$(printf '%s ' "${cat_times[@]}" | ms)

echo "boards of $users users in $scratch ($(df --output=fstype "$scratch" | tail -n 1 | tr -d ' '));"
echo "median of $runs runs each, side by side, page cache warm"
printf '  %-56s %10s ms\n' \
  "tovik FORCE (SYSINFO.BBS, USERS.BBS $(stat -c %s USERS.BBS) B)" "${median_ms[users]}" \
  "tovik --bbs wwiv (user.lst $(stat -c %s wwiv/data/user.lst) B)" "${median_ms[wwiv]}" \
  "cat user.lst > /dev/null" "$cat_ms" \
  "tovik --bbs synchronet (csts.tab $(stat -c %s ctrl/csts.tab) B)" "${median_ms[synchronet]}" \
  "tovik --calls --messages" "${median_ms[given]}"

status=0
awk -v t="${median_ms[wwiv]}" -v g="${median_ms[given]}" -v c="$cat_ms" \
  'BEGIN {printf "  user.lst intake (wwiv - given) / cat: %.3f (budget 1.1)\n", (t - g) / c;
          exit !(t - g <= 1.1 * c)}' || { echo "OVER BUDGET: wwiv"; status=1; }
awk -v t="${median_ms[synchronet]}" -v r="${median_ms[users]}" 'BEGIN {exit !(t <= 1.1 * r)}' ||
  { echo "OVER BUDGET: synchronet against the USERS.BBS run"; status=1; }
[ "$status" -eq 0 ] && echo "within budget"
exit "$status"
