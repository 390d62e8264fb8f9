"""Whole processes timed side by side, for the bench/*_budget.sh scripts.

Usage: python3 bench/side_by_side.py RUNS [--budget 'A/B<=R' ...] LABEL=COMMAND [LABEL=COMMAND ...]

Each COMMAND is run RUNS times (through the shell unless it is "[cd DIR &&] exec PROGRAM
ARGS...", which is started directly), the commands taking turns run by run (their
order reversed every other round, so that neither always follows the other), with standard
output to /dev/null. A COMMAND may start with SETUP ;; : the setup runs untimed before each run
(to put the files back as they were). Each run's wall time and processor time (user and system,
as the kernel counts them for the child) are taken; the medians are printed, and for each
--budget the ratio of label A's median wall time to label B's, which must be at most R.
Exit status 1 when a budget is not met, 2 when a run fails."""

import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time


def parse(argv):
    runs = int(argv[0])
    budgets = []
    entries = []
    rest = argv[1:]
    while rest:
        if rest[0] == "--budget":
            budgets.append(rest[1])
            rest = rest[2:]
            continue
        label, command = rest[0].split("=", 1)
        setup, _, timed = command.rpartition(";;")
        entries.append((label, setup.strip(), timed.strip()))
        rest = rest[1:]
    return runs, budgets, entries


def direct(command):
    """A command of the form [cd DIR &&] exec PROGRAM ARGS...: the directory and the words, so
    that it is started without a shell in between (whose own start would blur the times)."""
    words = shlex.split(command)
    directory = None
    if len(words) > 3 and words[0] == "cd" and words[2] == "&&":
        directory, words = words[1], words[3:]
    if words and words[0] == "exec" and not any(c in command for c in "|;<>$`*?"):
        program = shutil.which(words[1]) or words[1]
        return directory, [program] + words[2:]
    return None, None


def run_once(command):
    null = os.open(os.devnull, os.O_WRONLY)
    directory, argv = direct(command)
    here = os.getcwd()
    if argv is None:
        argv = ["/bin/sh", "-c", command]
    elif directory:
        os.chdir(directory)
    start = time.monotonic()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    os.chdir(here)
    os.close(null)
    code = os.waitstatus_to_exitcode(status)
    return code, wall, usage.ru_utime + usage.ru_stime


def main(argv):
    runs, budgets, entries = parse(argv)
    times = {label: ([], []) for label, _, _ in entries}
    for i in range(runs):
        for label, setup, command in (entries if i % 2 == 0 else entries[::-1]):
            if setup:
                subprocess.run(["/bin/sh", "-c", setup], check=True, stdout=subprocess.DEVNULL)
            code, wall, cpu = run_once(command)
            if code not in (0, 1):
                print("a run failed (exit %d): %s" % (code, command), file=sys.stderr)
                return 2
            times[label][0].append(wall)
            times[label][1].append(cpu)
    medians = {label: (statistics.median(w), statistics.median(c)) for label, (w, c) in
               times.items()}
    print("medians of %d runs each, side by side (load %.1f):" % (runs, os.getloadavg()[0]))
    print("  %-40s %12s %12s" % ("", "wall", "processor"))
    for label, (wall, cpu) in medians.items():
        print("  %-40s %9.3f ms %9.3f ms" % (label, wall * 1e3, cpu * 1e3))
    status = 0
    for budget in budgets:
        pair, limit = budget.split("<=")
        a, b = pair.split("/")
        ratio = medians[a][0] / medians[b][0]
        ok = ratio <= float(limit)
        print("  %s / %s: %.3f (budget %s)%s" % (a, b, ratio, limit, "" if ok else "  OVER BUDGET"))
        status = status if ok else 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
