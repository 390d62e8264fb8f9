#!/usr/bin/env bash
# Budget of the web pages, measured as a whole process: `tovik FORCE --html WEB` takes at most
# 1 ms longer than `tovik FORCE` on the sample BBS directory (median of interleaved runs), and
# each page is at most 64 KB. screens_bench's BM_EncodeBothPages and BM_WriteBothPages show
# the same cost inside the process.
# Not part of the test command. Needs the default preset's build (tovik and make_bbs).
# Usage: bash bench/html_pages_budget.sh [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-41}
. bench/budget_common.sh

scratch=$(new_scratch html)
trap 'rm -rf "$scratch"' EXIT
"$make_bbs" "$scratch" --sample
mkdir "$scratch/WEB"

cd "$scratch"
plain=()
pages=()
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns)
  "$tovik" FORCE >/dev/null
  t1=$(now_ns)
  "$tovik" FORCE --html WEB >/dev/null
  t2=$(now_ns)
  plain+=($((t1 - t0)))
  pages+=($((t2 - t1)))
done
plain_us=$(printf '%s\n' "${plain[@]}" | median | awk '{printf "%.0f", $1 / 1e3}')
pages_us=$(printf '%s\n' "${pages[@]}" | median | awk '{printf "%.0f", $1 / 1e3}')
added=$((pages_us - plain_us))
fs=$(df --output=fstype . | tail -n 1 | tr -d ' ')
echo "tovik FORCE on the sample directory ($fs), median of $runs interleaved runs:"
echo "  without --html: $plain_us us; with --html WEB: $pages_us us; added: $added us (budget 1000 us)"
status=0
[ "$added" -le 1000 ] || { echo "OVER BUDGET"; status=1; }
for page in WEB/TOVIK.HTM WEB/TOVIM.HTM; do
  size=$(stat -c %s "$page")
  echo "  $page: $size bytes (budget 65536)"
  [ "$size" -le 65536 ] || { echo "OVER BUDGET"; status=1; }
done
[ "$status" -eq 0 ] && echo "within budget"
exit "$status"
