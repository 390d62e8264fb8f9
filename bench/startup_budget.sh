#!/usr/bin/env bash
# Budget of a run's start, measured as whole processes side by side with the build of an
# earlier commit (781566b unless BASE names another), the two taking turns run by run:
#   - `tovik --version` (which touches no file) takes at most 1.05 times as long as the
#     earlier build's;
#   - an unchanged run on the sample board (exit code 1: the files read, nothing written)
#     takes at most 1.05 times as long as the earlier build's, each on a board of its own.
# Not part of the test command. Needs the default preset's build (tovik and make_bbs).
# Usage: bash bench/startup_budget.sh [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-301}
. bench/budget_common.sh
base=${BASE:-781566b}
old=$(tovik_of "$base")

scratch=$(new_scratch startup)
trap 'rm -rf "$scratch"' EXIT
for who in this base; do
  mkdir "$scratch/$who"
  cp sample/* "$scratch/$who/"
done
(cd "$scratch/this" && "$tovik" FORCE >/dev/null)
(cd "$scratch/base" && "$old" FORCE >/dev/null)
echo "tovik's start, against the build of $base (binaries of $(stat -c %s "$tovik") and $(stat -c %s "$old") bytes):"
status=0
side_by_side "$runs" --budget "this --version/$base --version<=1.05" \
  --budget "this, unchanged/$base, unchanged<=1.05" \
  "this --version=exec '$tovik' --version" \
  "$base --version=exec '$old' --version" \
  "this, unchanged=cd '$scratch/this' && exec '$tovik'" \
  "$base, unchanged=cd '$scratch/base' && exec '$old'" || status=1
[ "$status" -eq 0 ] && echo "within budget" || echo "OVER BUDGET"
exit "$status"
