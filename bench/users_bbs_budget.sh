#!/usr/bin/env bash
# Budget of a run on a large board, measured as whole processes side by side in one loop, with
# the build of an earlier commit (781566b unless BASE names another) beside them:
#   - `tovik FORCE` on a USERS.BBS of 1,000,000 records (158 MB, page cache warm) takes at
#     most 1.10 times as long as `cat USERS.BBS > /dev/null`; the unchanged run is shown too;
#   - the time it waits for the disk (fdatasync and fsync, under strace -T) does not grow with
#     the number of screens: one wait carries the run's files, the others are short;
#   - tovik's peak memory does not grow with the size of USERS.BBS (10,000 vs 1,000,000).
# Not part of the test command. Needs the default preset's build (tovik and make_bbs).
# Usage: bash bench/users_bbs_budget.sh [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/budget_common.sh
base=${BASE:-781566b}
old=$(tovik_of "$base")

scratch=$(new_scratch budget)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/small" "$scratch/large" "$scratch/old"
"$make_bbs" "$scratch/small" --sysinfo 5000 --users 10000 --messages 1,7,0,30,2
"$make_bbs" "$scratch/large" --sysinfo 5000 --users 1000000 --messages 1,7,0,30,2
# The earlier build keeps its own TOVIK.DAT and screens, beside the same USERS.BBS.
cp "$scratch/large/SYSINFO.BBS" "$scratch/old/"
ln "$scratch/large/USERS.BBS" "$scratch/old/USERS.BBS"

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

large=$scratch/large
(cd "$large" && "$tovik" >/dev/null || true)  # creates TOVIK.DAT and the log
(cd "$scratch/old" && "$old" >/dev/null || true)
for _ in 1 2 3; do cat "$large/USERS.BBS" >/dev/null; done  # warm the page cache

size=$(stat -c %s "$large/USERS.BBS")
echo "USERS.BBS: 1000000 records, $size bytes, in $scratch ($(df --output=fstype "$scratch" | tail -n 1 | tr -d ' '))"
status=0
side_by_side "$runs" --budget "tovik FORCE/cat<=1.10" \
  --budget "tovik FORCE/$base FORCE<=1.10" \
  "tovik FORCE=cd '$large' && exec '$tovik' FORCE" \
  "$base FORCE=cd '$scratch/old' && exec '$old' FORCE" \
  "tovik, nothing changed=cd '$large' && exec '$tovik'" \
  "$base, nothing changed=cd '$scratch/old' && exec '$old'" \
  "cat=exec cat '$large/USERS.BBS'" || status=1

# The waits for the disk of one forced run, with four screens and with six (AVATAR on).
if command -v strace >/dev/null; then
  for avatar in 0 1; do
    board="$scratch/flush-$avatar"
    mkdir "$board"
    "$make_bbs" "$board" --sysinfo 5000 --users 10 --dat --avatar "$avatar"
    (cd "$board" && "$tovik" FORCE >/dev/null)
    (cd "$board" && strace -f -qq -T -o "$scratch/flush.trace" \
      -e trace=fdatasync,fsync,sync_file_range "$tovik" FORCE >/dev/null)
    echo "waits for the disk of tovik FORCE with $((4 + 2 * avatar)) screens (strace -T):"
    awk '{match($0, /<[0-9.]+>$/); t = substr($0, RSTART + 1, RLENGTH - 2); split($2, c, "(");
          printf "  %-16s %8.3f ms\n", c[1], t * 1000; if (c[1] != "sync_file_range") s += t}
         END {printf "  %-16s %8.3f ms\n", "waited in all", s * 1000}' "$scratch/flush.trace"
  done
fi

rss_small=$(cd "$scratch/small" && { "$tovik" >/dev/null || true; } && peak_rss_kb "$tovik" FORCE)
rss_large=$(cd "$large" && peak_rss_kb "$tovik" FORCE)
echo "Peak RSS of tovik FORCE: ${rss_small} kB with 10000 users, ${rss_large} kB with 1000000"
# "Does not grow": the same within 1 MB of noise (allocator and kernel rounding).
awk -v s="$rss_small" -v l="$rss_large" 'BEGIN {exit !(l <= s + 1024)}' ||
  { echo "OVER BUDGET: memory grows with USERS.BBS"; status=1; }
[ "$status" -eq 0 ] && echo "within budget" || echo "OVER BUDGET"
exit "$status"
