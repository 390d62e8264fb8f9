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

# Usage: old=$(tovik_of COMMIT): the tovik of another commit (its default preset), built once
# into build/bench/tovik-COMMIT from a scratch worktree of the repository, which is removed
# again; OLD_TOVIK names a program to use instead. The build's output goes to standard error.
tovik_of() {
  local commit=$1 repo=$PWD dest
  if [ -n "${OLD_TOVIK:-}" ]; then
    echo "$OLD_TOVIK"
    return
  fi
  dest="$repo/build/bench/tovik-$(git -C "$repo" rev-parse --short "$commit")"
  if [ ! -x "$dest" ]; then
    local tree
    tree=$(mktemp -d "${TMPDIR:-/tmp}/tovik-tree-XXXXXX")
    git -C "$repo" worktree add --detach "$tree/src" "$commit" >&2
    (cd "$tree/src" && cmake --preset default >&2 && cmake --build --preset default --target tovik >&2)
    mkdir -p "$(dirname "$dest")"
    cp "$tree/src/build/default/generator/tovik" "$dest"
    git -C "$repo" worktree remove --force "$tree/src" >&2
    rm -rf "$tree"
    git -C "$repo" worktree prune
  fi
  echo "$dest"
}
side_by_side() { python3 "$repo_top/bench/side_by_side.py" "$@"; }
repo_top=$PWD
