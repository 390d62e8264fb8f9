#!/usr/bin/env bash
# Installs what this machine lacks to build and test TOVIK (Debian packages).
set -euo pipefail
here=$(dirname "$0")
packages=(cmake ninja-build g++ clang libclang-rt-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev libncurses-dev python3 python3-pyte faketime tmux clang-format)
# The manual pages' check.
packages+=(mandoc)

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

install() {
  [ $# -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: $*"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "$@" >/dev/null
  else
    echo "These Debian packages are missing: $*" >&2
    echo "Install them with: sudo apt-get install $*" >&2
    exit 1
  fi
}

mapfile -t missing < <(missing_of "${packages[@]}")
install "${missing[@]}"
# The format check needs a formatter that knows InsertBraces (15 and later); where the
# release's own clang-format is older, a newer one goes beside it.
if ! bash "$here/clang_format.sh" --check; then install clang-format-16; fi
