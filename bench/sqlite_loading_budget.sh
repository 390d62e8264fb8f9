#!/usr/bin/env bash
# What SQLite costs the runs that read no database: tovik loads it only for --bbs enigma.
# Three programs as whole processes side by side, taking turns run by run (side_by_side.py),
# page cache warm, medians of 301 or more runs of
#   - `tovik --version`;
#   - an unchanged run on the sample board (`tovik`, exit code 1: the daily run that finds
#     nothing new, the commonest of all), each program on a board of its own;
# for tovik as built; a build without SQLite, the same objects linked with platform/sqlite's
# twin for a host that has none; and the same objects linked with the library as well, as a
# build that links it loads and relocates it at every start. With the dynamic linker's
# relocations of each (LD_DEBUG=statistics).
# The budget: tovik as built takes at most 1.05 times as long as the build without SQLite on
# both. Not part of the test command. Needs the default preset's build (tovik and make_bbs).
# Usage: bash bench/sqlite_loading_budget.sh [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-301}
. bench/budget_common.sh

scratch=$(new_scratch sqlite-budget)
trap 'rm -rf "$scratch"' EXIT

# The other two builds: the twin for a host without SQLite compiled as the POSIX one is, and
# tovik linked as it is, with that twin in place of platform/sqlite's library, or with the
# library itself added.
posix_twin="$PWD/platform/sqlite/sqlite_library_posix.cpp"
none_twin="$PWD/platform/sqlite/sqlite_library_win32.cpp"
compile=$(/usr/bin/python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"] == sys.argv[2]:
        print(entry["command"])' "$build/compile_commands.json" "$posix_twin")
[ -n "$compile" ] || { echo "no compile command for $posix_twin in $build" >&2; exit 1; }
compile=${compile//$posix_twin/$none_twin}
compile=$(sed -E "s| -o [^ ]+| -o $scratch/no_sqlite.o|; s| -MD -MT [^ ]+ -MF [^ ]+||" <<<"$compile")
(cd "$build" && eval "$compile")
link=$(ninja -C "$build" -t commands generator/tovik | tail -n 1)
link=${link#: && }
link=${link% && :}
no_sqlite_link=${link//platform\/sqlite\/libplatform_sqlite.a/$scratch/no_sqlite.o}
no_sqlite_link=${no_sqlite_link//-o generator\/tovik/-o $scratch/tovik-no-sqlite}
linked_link="${link//-o generator\/tovik/-o $scratch/tovik-linked} -Wl,--no-as-needed -lsqlite3"
(cd "$build" && eval "$no_sqlite_link" && eval "$linked_link")
no_sqlite="$scratch/tovik-no-sqlite"
linked="$scratch/tovik-linked"
if ldd "$tovik" | grep -q libsqlite3 || ! ldd "$linked" | grep -q libsqlite3; then
  echo "tovik links libsqlite3 itself, or the linked build does not" >&2
  exit 1
fi

for who in built none linked; do
  mkdir "$scratch/$who"
  cp sample/* "$scratch/$who/"
done
(cd "$scratch/built" && "$tovik" FORCE >/dev/null)
(cd "$scratch/none" && "$no_sqlite" FORCE >/dev/null)
(cd "$scratch/linked" && "$linked" FORCE >/dev/null)
relocations() {
  LD_DEBUG=statistics "$1" --version 2>&1 >/dev/null |
    awk '/number of relocations:/ {n += $NF} END {print n + 0}'
}
echo "tovik's start beside a build without SQLite and one that links it; relocations at start:"
echo "  $(relocations "$tovik") built, $(relocations "$no_sqlite") without, $(relocations "$linked") linked"
status=0
side_by_side "$runs" --budget "built --version/without --version<=1.05" \
  --budget "built, unchanged/without, unchanged<=1.05" \
  "built --version=exec '$tovik' --version" \
  "without --version=exec '$no_sqlite' --version" \
  "linked --version=exec '$linked' --version" \
  "built, unchanged=cd '$scratch/built' && exec '$tovik'" \
  "without, unchanged=cd '$scratch/none' && exec '$no_sqlite'" \
  "linked, unchanged=cd '$scratch/linked' && exec '$linked'" || status=1
[ "$status" -eq 0 ] && echo "within budget" || echo "OVER BUDGET"
exit "$status"
