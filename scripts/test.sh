#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests (plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer), the Windows build's tests under Wine, the
# format check, clang-tidy and each fuzz target for a bounded time.
#
#   test.sh                 every stage, in this order:
#   test.sh STAGE...        only those:
#     build     the format check, the manual pages, the default build and clang-tidy on it
#     test      the default build's tests, then the build and tests under ASan + UBSan
#     package   the Debian package (built, checked, installed, run, removed), the systemd unit
#     windows   the Windows build, its tests under Wine and its ZIP
#     fuzz      each fuzz target for FUZZ_SECONDS (20) seconds
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(build test package windows fuzz)
for stage in "${stages[@]}"; do
  case "$stage" in
    build | test | package | windows | fuzz) ;;
    *) echo "usage: test.sh [build|test|package|windows|fuzz]..." >&2; exit 2 ;;
  esac
done
bash scripts/setup.sh

# The default build, which the tests, clang-tidy and the Windows tests' comparisons use.
default_build() {
  cmake --preset default >/dev/null
  cmake --build --preset default
}

stage_build() {
echo "== format check"
git ls-files '*.cpp' '*.h' | xargs -r bash scripts/clang_format.sh --dry-run --Werror

echo "== manual pages"
bash scripts/lint_pages.sh
# One cron line everywhere (the example of dist/tovik.crontab), and with it the line that
# adds it to a crontab without replacing what is there.
cron=$(grep -v '^#' dist/tovik.crontab)
for doc in README.md doc/GUIDE.md doc/tovik.1 dist/tovik.crontab; do
  for line in "$cron" "(crontab -l 2>/dev/null; echo '$cron') | crontab -"; do
    grep -qF -- "$line" "$doc" || { echo "$doc lacks the cron line: $line"; exit 1; }
  done
done

echo "== build (g++)"
default_build

echo "== clang-tidy (.clang-tidy) on the sources of the default build"
run-clang-tidy -j "$(nproc)" -quiet -p build/default \
  "$PWD/(platform|common|generator|config|tests|bench)/" >build/default/clang-tidy.log 2>&1 || {
  grep -E "(error|warning):" build/default/clang-tidy.log | sort -u
  echo "clang-tidy found the above (log: build/default/clang-tidy.log)"
  exit 1
}
}

stage_test() {
echo "== test (g++)"
default_build
ctest --preset default

echo "== build and test under ASan + UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan
}

stage_package() {
echo "== Debian package: built, checked with lintian, installed, run and removed"
bash scripts/package_test.sh

echo "== systemd unit: its sandbox rated, and a run under it where systemd runs"
bash scripts/unit_test.sh
}

stage_windows() {
echo "== Windows build (mingw-w64), its tests under Wine"
default_build
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows
(cd build/windows && rm -f tovik-*-win64.zip && cpack -G ZIP >/dev/null)
/usr/bin/python3 - build/windows/tovik-*-win64.zip <<'EOF'
import sys, zipfile
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
# At the top, not in a folder of the ZIP's name: unpacked into C:\TOVIK as README.TXT says,
# C:\TOVIK\tovik must be the program.
missing = {"tovik.exe", "tovikcfg.exe", "README.TXT", "TOVIK.TXT", "TOVIKCFG.TXT",
           "TOVIKDAT.TXT", "LICENSE.TXT", "sample/TOVIK.DAT", "sample/SYSINFO.BBS"} - names
if missing:
    sys.exit("%s lacks %s at its top" % (sys.argv[1], sorted(missing)))
folders = {name.split("/", 1)[0] for name in names if "/" in name}
if folders != {"sample"}:
    sys.exit("%s has folders %s beside sample" % (sys.argv[1], sorted(folders - {"sample"})))
# The texts are the Windows sysop's: none of the Linux pages' cron, terminfo or signals.
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        if name.endswith(".TXT") and not name.endswith("LICENSE.TXT"):
            text = z.read(name).decode("latin-1")
            for word in ("cron", "/srv/", "terminfo", "Debian", "SIGTERM", "systemd", "sudo"):
                if word in text:
                    sys.exit("%s: %s names %r, a Linux fact" % (sys.argv[1], name, word))
            # The ZIP has no manual pages: the texts send the reader to its .TXT files.
            for page in ("tovik(1)", "tovikcfg(1)", "tovik(5)"):
                if page in text:
                    sys.exit("%s: %s refers to %s, a Linux manual page" % (sys.argv[1], name, page))
    # The sysop can try the shipped sample before a board of their own.
    readme = z.read("README.TXT").decode("latin-1")
    if "C:\\TOVIK\\sample" not in readme:
        sys.exit("%s: README.TXT does not say how to try the sample folder" % sys.argv[1])
print(sys.argv[1], "holds the programs, the README and the manual pages")
EOF
}

stage_fuzz() {
echo "== fuzz targets (${FUZZ_SECONDS:=20} s each)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="$PWD/build/fuzz/corpus/$name"
  log="$PWD/build/fuzz/$name.log"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("$PWD/fuzz/seeds/$name")
  echo "-- $name"
  # Crash files land in build/fuzz, never in the source tree.
  if (cd build/fuzz && "$PWD/../../$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 \
        -print_final_stats=0 "$corpus" "${seeds[@]}" >"$log" 2>&1); then
    tail -n 1 "$log"
  else
    tail -n 60 "$log"
    echo "$name failed (log: $log)"
    exit 1
  fi
done
}

for stage in "${stages[@]}"; do
  "stage_$stage"
done
if [ ${#stages[@]} -eq 5 ]; then
  echo "all tests passed"
else
  echo "passed: ${stages[*]}"
fi
