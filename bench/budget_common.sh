# Shared by the bench/*_budget.sh scripts (sourced from the repository's top directory): the
# default preset's tovik and make_bbs (built when missing; BUILD_DIR overrides build/default),
# a scratch directory removed on exit, and the timing helpers.
build=${BUILD_DIR:-build/default}
if [ ! -x "$build/generator/tovik" ] || [ ! -x "$build/tests/make_bbs" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target tovik make_bbs
fi
tovik="$PWD/$build/generator/tovik"
make_bbs="$PWD/$build/tests/make_bbs"

# Usage: scratch=$(new_scratch NAME); the caller sets the trap that removes it.
new_scratch() { mktemp -d "${TMPDIR:-/tmp}/tovik-$1-XXXXXX"; }
now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
