#!/usr/bin/env bash
# Installs the Debian packages this machine lacks:
#   setup.sh build     to build the programs (the demo)
#   setup.sh package   to build them and their Debian package
#   setup.sh windows   to cross-build them for Windows and make their ZIP
#   setup.sh           to build, package and test everything (the test command)
set -euo pipefail
here=$(dirname "$0")
what=${1:-test}
case "$what" in
  build | package | windows | test) ;;
  *) echo "usage: setup.sh [build|package|windows|test]" >&2; exit 2 ;;
esac

# ENiGMA's databases are read through SQLite.
packages=(cmake ninja-build g++ libncurses-dev libsqlite3-dev)
if [ "$what" = package ] || [ "$what" = test ]; then
  # cpack's dependency list of the shared libraries linked.
  packages+=(dpkg-dev)
fi
if [ "$what" = windows ] || [ "$what" = test ]; then
  # The cross compiler, and mandoc for the ZIP's manual pages as text.
  packages+=(g++-mingw-w64-x86-64-posix mandoc)
fi
if [ "$what" = test ]; then
  packages+=(clang libclang-rt-dev googletest libgtest-dev libgmock-dev libbenchmark-dev python3
             python3-pyte faketime tmux clang-tidy)
  # The package's check: lintian, hardening-check (devscripts), and man to find the
  # installed pages; systemd-analyze rates the service's sandbox.
  packages+=(lintian devscripts man-db systemd)
  # The web pages are rendered in a real browser and their screenshots decoded in the tests.
  packages+=(chromium python3-pil fonts-dejavu-core)
  # That each page goes to the disk in one write is seen in its system calls.
  packages+=(strace)
  # A board inside DOSBox, its drive C the directory tovik writes from the host.
  packages+=(dosbox)
  # Nodes in other time zones are run with TZ set.
  packages+=(tzdata)
  # A file system that refuses record locks is a small FUSE one in the tests.
  packages+=(python3-fusepy)
  # The board's lock across machines, against real servers the tests start on 127.0.0.1:
  # Samba with an SMB 3 client, NFS-Ganesha with an NFSv4 client the build makes with libnfs.
  packages+=(samba python3-impacket nfs-ganesha nfs-ganesha-vfs libnfs-dev pkgconf)
  # The Windows build's tests run under Wine (googletest above holds the sources it builds).
  packages+=(wine64 wine util-linux)
  # The format check needs a formatter that knows InsertBraces (15 and later); where the
  # release's own clang-format is older, a newer one is installed instead.
  if ! bash "$here/clang_format.sh" --check; then
    major=$(apt-cache policy clang-format 2>/dev/null |
              sed -n 's/^ *Candidate: \([0-9]*:\)\{0,1\}\([0-9]*\).*/\2/p')
    if [ "${major:-0}" -ge 15 ]; then
      packages+=(clang-format)
    else
      packages+=(clang-format-16)
    fi
  fi
fi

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
    # Another apt at work holds the lock for a while: wait for it rather than fail.
    apt-get -o DPkg::Lock::Timeout=600 update -qq
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$@" >/dev/null
  else
    echo "These Debian packages are missing: $*" >&2
    echo "Install them with: sudo apt-get install $*" >&2
    exit 1
  fi
}

mapfile -t missing < <(missing_of "${packages[@]}")
install "${missing[@]}"
