#!/usr/bin/env bash
# What SQLite costs the runs that read no database: tovik loads it only for --bbs enigma.
# Three programs side by side, interleaved, page cache warm, medians of 101 or more runs of
#   - `tovik --version`;
#   - an unchanged run on the sample board (`tovik`, exit code 1: the daily run that finds
#     nothing new, the commonest of all);
# for tovik as built; the same with SQLite loaded at its start (LD_PRELOAD, as a program that
# links the library loads and relocates it); and a build without SQLite, the same objects
# linked with platform/sqlite's twin for a host that has none. With the dynamic linker's
# relocations of each (LD_DEBUG=statistics).
# The budget: tovik as built is within 5% of the build without SQLite on both.
# Not part of the test command. Needs the default preset's build (tovik and make_bbs).
# Usage: bash bench/sqlite_loading_budget.sh [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-101}
. bench/budget_common.sh

scratch=$(new_scratch sqlite-budget)
trap 'rm -rf "$scratch"' EXIT

# The build without SQLite: the twin compiled as the POSIX one is, tovik linked as it is.
posix_twin="$PWD/platform/sqlite/sqlite_library_posix.cpp"
none_twin="$PWD/platform/sqlite/sqlite_library_win32.cpp"
compile=$(/usr/bin/python3 - "$build/compile_commands.json" "$posix_twin" <<'EOF'
import json, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"] == sys.argv[2]:
        print(entry["command"])
EOF
)
[ -n "$compile" ] || { echo "no compile command for $posix_twin in $build" >&2; exit 1; }
compile=${compile//$posix_twin/$none_twin}
compile=$(sed -E "s| -o [^ ]+| -o $scratch/no_sqlite.o|; s| -MD -MT [^ ]+ -MF [^ ]+||" <<<"$compile")
(cd "$build" && eval "$compile")
link=$(ninja -C "$build" -t commands generator/tovik | tail -n 1)
link=${link//platform\/sqlite\/libplatform_sqlite.a/$scratch/no_sqlite.o}
link=${link//-o generator\/tovik/-o $scratch/tovik-no-sqlite}
(cd "$build" && eval "${link#: && }" >/dev/null)
no_sqlite="$scratch/tovik-no-sqlite"
library=$(/sbin/ldconfig -p | awk '/libsqlite3\.so\.0 / {print $NF; exit}')
[ -n "$library" ] || { echo "libsqlite3.so.0 is not installed" >&2; exit 1; }
if ldd "$tovik" | grep -q libsqlite3; then
  echo "tovik links libsqlite3 itself" >&2
  exit 1
fi

mkdir "$scratch/board"
"$make_bbs" "$scratch/board" --sample
cd "$scratch/board"
"$tovik" >/dev/null  # the sample's new day: from here on every run finds nothing new
variants=(no_sqlite built preloaded)
run() {
  case "$1" in
    no_sqlite) "$no_sqlite" "${@:2}" ;;
    built) "$tovik" "${@:2}" ;;
    preloaded) LD_PRELOAD="$library" "$tovik" "${@:2}" ;;
  esac
}
for v in "${variants[@]}"; do
  run "$v" --version >/dev/null
  code=0; run "$v" >/dev/null || code=$?
  [ "$code" -eq 1 ] || { echo "$v: the unchanged run ended with $code" >&2; exit 1; }
done

declare -A version unchanged
for ((i = 0; i < runs; i++)); do
  for v in "${variants[@]}"; do
    t0=$(now_ns); run "$v" --version >/dev/null; t1=$(now_ns)
    run "$v" >/dev/null || true; t2=$(now_ns)
    version[$v]+="$((t1 - t0)) "
    unchanged[$v]+="$((t2 - t1)) "
  done
done
ms() { tr ' ' '\n' | grep . | median | awk '{printf "%.3f", $1 / 1e6}'; }
relocations() {
  LD_DEBUG=statistics run "$1" --version 2>&1 >/dev/null |
    awk '/number of relocations:/ {n += $NF} END {print n + 0}'
}
echo "median of $runs runs each, interleaved, page cache warm, in $scratch"
printf '  %-40s %12s %12s %12s\n' "" "--version" "unchanged" "relocations"
declare -A median_version median_unchanged
for v in "${variants[@]}"; do
  median_version[$v]=$(ms <<<"${version[$v]}")
  median_unchanged[$v]=$(ms <<<"${unchanged[$v]}")
  case "$v" in
    no_sqlite) name="a build without SQLite" ;;
    built) name="tovik (SQLite loaded for --bbs enigma)" ;;
    preloaded) name="tovik with SQLite loaded at start" ;;
  esac
  printf '  %-40s %9s ms %9s ms %12s\n' "$name" "${median_version[$v]}" \
    "${median_unchanged[$v]}" "$(relocations "$v")"
done
within() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a <= b * 1.05)}'; }
if within "${median_version[built]}" "${median_version[no_sqlite]}" &&
   within "${median_unchanged[built]}" "${median_unchanged[no_sqlite]}"; then
  echo "within budget: tovik within 5% of the build without SQLite"
else
  echo "OVER BUDGET: tovik takes more than 5% over the build without SQLite"
  exit 1
fi
