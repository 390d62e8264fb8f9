#!/usr/bin/env bash
# What runs killed outright (SIGKILL, nothing caught) leave behind, at random moments of a
# forced run on a small board (four screens, a pick-list copy over an existing file, TOVIK.DAT):
# the named temporaries (.NAME.tvk-XXXXXX) found after each kill, and whether every file is
# still whole. Each kill comes at a moment drawn evenly from the span of an unkilled run.
# Not part of the test command (the kill-at-every-system-call test is). Needs the default
# preset's build (tovik and make_bbs).
# Usage: bash bench/killed_runs.sh [kills]   (BUILD_DIR overrides build/default; PROGRAM names
# another tovik to measure, such as $(bash -c ". bench/budget_common.sh; tovik_of 781566b"))
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-400}
. bench/budget_common.sh
tovik=${PROGRAM:-$tovik}  # another build's tovik to measure instead

scratch=$(new_scratch kills)
trap 'rm -rf "$scratch"' EXIT
board="$scratch/board"
mkdir "$board"
"$make_bbs" "$board" --sysinfo 100 --users 10 --messages 3,4 --dat \
  --pck-line "G1.TXT DEST.TXT" --file G1.TXT=copied --file DEST.TXT=old
(cd "$board" && "$tovik" FORCE >/dev/null)
echo "killed runs of tovik FORCE in $board ($(df --output=fstype "$board" | tail -n 1 | tr -d ' ')):"
python3 - "$tovik" "$board" "$kills" <<'PY'
import os, random, re, signal, statistics, sys, time
tovik, board, kills = sys.argv[1], sys.argv[2], int(sys.argv[3])
null = os.open(os.devnull, os.O_WRONLY)
os.chdir(board)

def start():
    return os.posix_spawn(tovik, [tovik, "FORCE"], os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])

spans = []
for _ in range(21):
    t = time.monotonic()
    os.waitpid(start(), 0)
    spans.append(time.monotonic() - t)
span = statistics.median(spans)
# Ours, and those of builds before the mark.
marked = re.compile(r"^\..*\.(tvk-)?[A-Za-z0-9]{6}$")
landed = left = broken = 0
for _ in range(kills):
    pid = start()
    time.sleep(random.uniform(0, span))
    # Still running (not yet ended, unreaped): the kill lands in the run.
    if os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
        landed += 1
        os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    for name in os.listdir("."):
        if marked.match(name):
            left += 1
            os.remove(name)
    if os.path.getsize("TOVIK.DAT") != 1536:
        broken += 1
print("  %d kills over runs of %.2f ms (median of 21); %d came while the run was going on" %
      (kills, span * 1e3, landed))
print("  named temporaries left: %d; TOVIK.DAT not whole: %d" % (left, broken))
sys.exit(1 if broken else 0)
PY
