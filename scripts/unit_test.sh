#!/usr/bin/env bash
# Checks dist/tovik.service: systemd-analyze rates its sandbox 2.0 or lower (SAFE), and,
# where systemd runs this machine, the unit's command line does a run under every setting of
# the unit (systemd-run), on a scratch board owned by nobody.
set -euo pipefail
cd "$(dirname "$0")/.."
unit=dist/tovik.service

fail() {
  echo "unit test: $*" >&2
  exit 1
}

report=$(systemd-analyze security --offline=yes "$unit" 2>&1) || fail "systemd-analyze: $report"
level=$(sed -n 's/.*Overall exposure level for tovik.service: \([0-9.]*\).*/\1/p' <<<"$report")
[ -n "$level" ] || fail "no exposure level in systemd-analyze's report: $report"
if ! awk -v level="$level" 'BEGIN { exit !(level <= 2.0) }'; then
  echo "$report"
  fail "systemd-analyze rates $unit $level, more than 2.0"
fi
echo "-- $unit: exposure level $level"

if [ ! -d /run/systemd/system ] || ! command -v systemd-run >/dev/null; then
  echo "-- the unit's run under its settings not tried: systemd does not run this machine" \
       "(PID 1 is $(ps -p 1 -o comm= 2>/dev/null || echo unknown))"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || fail "the unit's run under its settings needs root (systemd-run -p User=)"

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
# Under /run: the unit hides /tmp, /var/tmp and the home directories, where a clone may lie.
scratch=$(mktemp -d /run/tovik-unit-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir "$scratch/bin"
cp build/release/generator/tovik "$scratch/bin/tovik"
cp -R sample "$scratch/bbs"
chown -R nobody:nogroup "$scratch/bbs"

# Every setting of the [Service] section but the BBS's user, directory and command line.
properties=()
command=""
in_service=false
while IFS= read -r line; do
  case "$line" in
    "[Service]") in_service=true; continue ;;
    "["*) in_service=false; continue ;;
    "" | "#"*) continue ;;
  esac
  $in_service || continue
  case "$line" in
    User=* | Group=* | WorkingDirectory=* | ReadWritePaths=*) ;;
    ExecStart=*) command=${line#ExecStart=} ;;
    *) properties+=(-p "$line") ;;
  esac
done <"$unit"
[ -n "$command" ] || fail "$unit has no ExecStart="
read -r -a words <<<"$command"
words[0]="$scratch/bin/tovik"

code=0
systemd-run --quiet --wait --pipe --collect -p User=nobody -p Group=nogroup \
  -p WorkingDirectory="$scratch/bbs" -p ReadWritePaths="$scratch/bbs" "${properties[@]}" \
  "${words[@]}" FORCE </dev/null || code=$?
[ "$code" -eq 0 ] || fail "the unit's command line ended with $code under the unit's settings"
for screen in TOVIK.ASC TOVIK.ANS TOVIM.ASC TOVIM.ANS; do
  [ -s "$scratch/bbs/$screen" ] || fail "the run under the unit's settings wrote no $screen"
done
# UMask=0007: a new file is the group's, not everyone's.
mode=$(stat -c %a "$scratch/bbs/TOVIK.ASC")
[ "$mode" = 660 ] || fail "a screen written under UMask=0007 has mode $mode, not 660"
echo "-- the unit's command line wrote the screens under the unit's settings"
