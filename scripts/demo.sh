#!/usr/bin/env bash
# Builds tovik, runs it on a scratch copy of the sample BBS directory (sample/ itself stays
# as committed), shows the two ANSI screens it wrote, converted from code page 437, and keeps
# the two web pages it wrote in build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
# The program alone: no tests, benchmarks or fuzz targets, and only what building it needs.
bash scripts/setup.sh build

cmake --preset release >/dev/null
cmake --build --preset release --target tovik
tovik="$PWD/build/release/generator/tovik"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovik-demo-XXXXXX")
if [ -z "${TOVIK_DEMO_KEEP:-}" ]; then
  trap 'rm -rf "$scratch"' EXIT
fi
cp -R sample/. "$scratch/"

echo
echo "== tovik in $scratch"
status=0
mkdir "$scratch/WEB"
(cd "$scratch" && "$tovik" --html WEB) || status=$?
echo "tovik exit code: $status"

for screen in TOVIK.ANS TOVIM.ANS; do
  if [ -f "$scratch/$screen" ]; then
    echo
    echo "== $screen"
    # Each screen starts by clearing the terminal; dropped here so both stay in view.
    iconv -f CP437 -t UTF-8 "$scratch/$screen" | sed 's/\x1b\[2J//g'
    printf '\033[0m\n'
  fi
done
if [ -f "$scratch/TOVIK.LOG" ]; then
  echo "== TOVIK.LOG"
  tr -d '\r' <"$scratch/TOVIK.LOG"
fi
# The web pages outlive the scratch directory, in the build tree.
pages="$PWD/build/demo"
mkdir -p "$pages"
for page in TOVIK.HTM TOVIM.HTM; do
  if [ -f "$scratch/WEB/$page" ]; then
    cp "$scratch/WEB/$page" "$pages/$page"
    echo "== web page $pages/$page ($(stat -c %s "$pages/$page") bytes), kept:" \
         "open file://$pages/$page"
  fi
done
if [ -n "${TOVIK_DEMO_KEEP:-}" ]; then
  echo "(files kept in $scratch)"
else
  echo "(scratch directory removed, the web pages kept in $pages;" \
       "TOVIK_DEMO_KEEP=1 bash scripts/demo.sh keeps the scratch directory too)"
fi
