#!/usr/bin/env bash
# Builds the Debian package from the release preset (warnings are errors there, Debian's
# hardening flags on), checks it with lintian and hardening-check, installs it and runs what
# it installed: tovik --version, tovik -C on a copy of the sample directory, and
# man -w for the manual pages; then removes it again.
#
# On CI (CI=true, as root, a fresh machine) the package goes into the system with dpkg -i and
# out with dpkg -r, as a sysop installs it. Anywhere else it is unpacked into a scratch root,
# so that test runs side by side on one machine never share the system's dpkg.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release
rm -f build/release/tovik_*.deb
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls build/release/tovik_*.deb)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
echo "-- $deb"

# tovik reads ENiGMA's databases through the system's SQLite library.
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libsqlite3-0*) ;;
  *) echo "package test: the package does not depend on libsqlite3-0: $depends" >&2; exit 1 ;;
esac

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovik-package-XXXXXX")
installed=""
cleanup() {
  if [ -n "$installed" ]; then dpkg -r tovik >/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Errors and warnings fail; the pedantic and informational tags are shown, and of those a
# missing hardening flag (hardening-no-bindnow, hardening-no-fortify-functions, ...) fails too.
# lintian's own temporary files (it leaves some) go into the scratch directory.
tags=$(TMPDIR="$scratch" lintian --fail-on error,warning --display-info --pedantic "$deb") || {
  echo "$tags"
  exit 1
}
[ -z "$tags" ] || echo "$tags"
if grep -q "hardening-" <<<"$tags"; then
  echo "package test: lintian finds a hardening flag missing" >&2
  exit 1
fi

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  # A run stopped half way on a machine handed on as it was may have left it installed.
  if dpkg-query -W -f='${Status}' tovik 2>/dev/null | grep -q installed; then
    dpkg -r tovik >/dev/null
  fi
  installed=yes
  dpkg -i "$deb" >/dev/null
  root=""
  export MANPATH=/usr/share/man
else
  dpkg-deb -x "$deb" "$scratch/root"
  root="$scratch/root"
  export MANPATH="$root/usr/share/man"
fi

fail() {
  echo "package test: $*" >&2
  exit 1
}

# Each of Debian's hardening flags left its mark on both programs (control-flow protection is
# no flag of Debian 12's dpkg-buildflags, and its crt files lack the mark, so it is not asked).
hardening-check --nocfprotection "$root/usr/bin/tovik" "$root/usr/bin/tovikcfg" ||
  fail "a program of the package lacks a hardening flag"

got=$("$root/usr/bin/tovik" --version)
[ "$got" = "tovik $version" ] || fail "tovik --version gave '$got', not 'tovik $version'"
got=$("$root/usr/bin/tovikcfg" --version)
[ "$got" = "tovikcfg $version" ] || fail "tovikcfg --version gave '$got'"

for doc in GUIDE.md tovik.crontab tovik.service tovik.timer copyright; do
  [ -s "$root/usr/share/doc/tovik/$doc" ] || fail "the package lacks /usr/share/doc/tovik/$doc"
done

cp -R "$root/usr/share/doc/tovik/sample" "$scratch/bbs"
code=0
(cd / && "$root/usr/bin/tovik" --quiet -C "$scratch/bbs" FORCE) || code=$?
[ "$code" -eq 0 ] || fail "tovik -C on the sample directory ended with $code"
for screen in TOVIK.ASC TOVIK.ANS TOVIM.ASC TOVIM.ANS; do
  [ -s "$scratch/bbs/$screen" ] || fail "tovik -C wrote no $screen"
done

for page in "1 tovik" "1 tovikcfg" "5 tovik"; do
  # shellcheck disable=SC2086
  path=$(man -w $page) || fail "man -w $page found nothing"
  case "$path" in
    "$MANPATH"/*) ;;
    *) fail "man -w $page gave $path, not a page of the package" ;;
  esac
done

# The manual pages' check gives the same answer with the pages installed.
if [ -n "$installed" ]; then
  bash scripts/lint_pages.sh || fail "the manual pages' check fails with the package installed"
  dpkg -r tovik >/dev/null
  installed=""
  [ ! -e /usr/bin/tovik ] || fail "dpkg -r left /usr/bin/tovik behind"
fi
echo "package test passed: $(basename "$deb")"
