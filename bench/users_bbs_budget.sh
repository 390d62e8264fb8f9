#!/usr/bin/env bash
# Budget of the USERS.BBS intake, measured as whole processes side by side in one run:
#   - `tovik FORCE` on a USERS.BBS of 1,000,000 records (158 MB, page cache warm) takes at
#     most 1.1 times as long as `cat USERS.BBS > /dev/null` (median of 21 or more runs);
#   - tovik's peak memory does not grow with the size of USERS.BBS (10,000 vs 1,000,000).
# Not part of the test command. Needs the default preset's build (tovik and make_bbs).
# Usage: bash bench/users_bbs_budget.sh [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/budget_common.sh

scratch=$(new_scratch budget)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/small" "$scratch/large"
"$make_bbs" "$scratch/small" --sysinfo 5000 --users 10000 --messages 1,7,0,30,2
"$make_bbs" "$scratch/large" --sysinfo 5000 --users 1000000 --messages 1,7,0,30,2

# Peak resident memory (kB) of one process. GNU time (Debian package "time") when there is
# one; else the kernel's accounting of a child of python, which also counts python's own
# pages from before the exec, the same for both sizes.
peak_rss_kb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  else
    python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=False)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
  fi
}

cd "$scratch/large"
"$tovik" >/dev/null || true  # creates TOVIK.DAT and the log
for _ in 1 2 3; do cat USERS.BBS >/dev/null; done  # warm the page cache

# The unchanged run (exit code 1) reads both BBS files and writes nothing: the intake alone,
# shown for comparison; the budget is on the forced run, which also writes the screens and
# saves TOVIK.DAT.
tovik_times=()
cat_times=()
quiet_times=()
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns); "$tovik" FORCE >/dev/null; t1=$(now_ns)
  cat USERS.BBS >/dev/null; t2=$(now_ns)
  "$tovik" >/dev/null || true; t3=$(now_ns)
  tovik_times+=($((t1 - t0)))
  cat_times+=($((t2 - t1)))
  quiet_times+=($((t3 - t2)))
done
ms() { median | awk '{printf "%.2f", $1 / 1e6}'; }
tovik_ms=$(printf '%s\n' "${tovik_times[@]}" | ms)
cat_ms=$(printf '%s\n' "${cat_times[@]}" | ms)
quiet_ms=$(printf '%s\n' "${quiet_times[@]}" | ms)
ratio=$(awk -v t="$tovik_ms" -v c="$cat_ms" 'BEGIN {printf "%.3f", t / c}')

rss_small=$(cd "$scratch/small" && "$tovik" >/dev/null || true; peak_rss_kb "$tovik" FORCE)
rss_large=$(peak_rss_kb "$tovik" FORCE)

size=$(stat -c %s USERS.BBS)
echo "USERS.BBS: 1000000 records, $size bytes, in $scratch ($(df --output=fstype "$scratch" | tail -n 1 | tr -d ' '));"
echo "median of $runs runs each, side by side, page cache warm"
printf '  %-28s %10s ms\n' "tovik FORCE" "$tovik_ms" "cat USERS.BBS > /dev/null" "$cat_ms" \
  "tovik, nothing changed" "$quiet_ms"
echo "  ratio tovik / cat: $ratio (budget 1.1)"
echo "Peak RSS of tovik FORCE: ${rss_small} kB with 10000 users, ${rss_large} kB with 1000000"

status=0
awk -v r="$ratio" 'BEGIN {exit !(r <= 1.1)}' || { echo "OVER BUDGET: time"; status=1; }
# "Does not grow": the same within 1 MB of noise (allocator and kernel rounding).
awk -v s="$rss_small" -v l="$rss_large" 'BEGIN {exit !(l <= s + 1024)}' ||
  { echo "OVER BUDGET: memory grows with USERS.BBS"; status=1; }
[ "$status" -eq 0 ] && echo "within budget"
exit "$status"
