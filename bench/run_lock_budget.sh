#!/usr/bin/env bash
# Budget of the board's lock, measured as whole processes:
#   - `tovik FORCE` on the sample board with the record lock on TOVIK.LCK takes at most
#     0.2 ms more than the same run with the lock it replaced (flock on the directory), on a
#     local file system.
# The old program is this tree built with bench/flock_run_lock_posix.cpp in place of the
# lock (OLD_TOVIK names one instead), so the two differ in the lock alone.
# Not part of the test command. Needs the default preset's build (tovik and make_bbs).
# Usage: bash bench/run_lock_budget.sh [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-400}
. bench/budget_common.sh

scratch=$(new_scratch lock)
old_tree="$scratch/old-tree"
repo=$PWD
cleanup() {
  if [ -d "$old_tree" ]; then
    git -C "$repo" worktree remove --force "$old_tree" >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
  git -C "$repo" worktree prune
}
trap cleanup EXIT

old_tovik=${OLD_TOVIK:-}
if [ -z "$old_tovik" ]; then
  # This tree as it is committed, with the old lock in place of the new one.
  git worktree add --detach "$old_tree" HEAD >/dev/null 2>&1
  cp bench/flock_run_lock_posix.cpp "$old_tree/platform/files/run_lock_posix.cpp"
  (cd "$old_tree" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target tovik >/dev/null)
  old_tovik="$old_tree/build/default/generator/tovik"
fi

board="$scratch/board"
mkdir "$board"
cp sample/* "$board/"
cd "$board"
"$tovik" FORCE >/dev/null  # TOVIK.DAT and TOVIK.LCK made once, as on a live board
"$old_tovik" FORCE >/dev/null

# Each run alone, the two programs taking turns run by run (the order swapped every other
# pair); the time of each run is its wall time and its processor time (user and system, as
# the kernel counts it for the child), of which the medians are compared. On a busy machine
# the processor time is the steadier measure: the lock's cost is a few system calls.
set +e
python3 - "$old_tovik" "$tovik" "$runs" <<'PY'
import os, statistics, sys, time
old, new, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
null = os.open(os.devnull, os.O_WRONLY)
times = {old: ([], []), new: ([], [])}
for i in range(runs):
    for program in ((old, new) if i % 2 == 0 else (new, old)):
        start = time.monotonic()
        pid = os.posix_spawn(program, [program, "FORCE"], os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
        _, status, usage = os.wait4(pid, 0)
        wall = time.monotonic() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("a run failed: " + program)
        times[program][0].append(wall * 1e6)
        times[program][1].append((usage.ru_utime + usage.ru_stime) * 1e6)
wall_old, cpu_old = (statistics.median(x) for x in times[old])
wall_new, cpu_new = (statistics.median(x) for x in times[new])
print("tovik FORCE on the sample board, medians of %d runs each (load %.1f):" %
      (runs, os.getloadavg()[0]))
print("                             wall        processor")
print("  flock on the directory:  %8.0f us  %8.0f us" % (wall_old, cpu_old))
print("  record lock on TOVIK.LCK:%8.0f us  %8.0f us" % (wall_new, cpu_new))
print("  difference:              %8.0f us  %8.0f us (budget 200 us)" %
      (wall_new - wall_old, cpu_new - cpu_old))
sys.exit(0 if cpu_new - cpu_old <= 200 else 1)
PY
status=$?
[ "$status" -eq 0 ] && echo "within budget" || echo "OVER BUDGET"
exit "$status"
