#!/usr/bin/env bash
# Checks the manual pages of doc/ with mandoc's lint, whatever the machine has installed.
#
# The pages' references to one another are found in doc/, the current directory, where mandoc
# looks after the manual path. That path is an empty directory of its own, never the system's:
# pages installed there (TOVIK's own, after the package) without an up-to-date mandoc.db would
# each be reported as a stale database, and a page installed by something else would hide a
# reference to a page doc/ lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
manpath=$(mktemp -d "${TMPDIR:-/tmp}/tovik-manpath-XXXXXX")
trap 'rmdir "$manpath"' EXIT
lint=$(cd doc && mandoc -T lint -W style -M "$manpath" tovik.1 tovikcfg.1 tovik.5 2>&1) || true
if [ -n "$lint" ]; then
  echo "$lint"
  exit 1
fi
