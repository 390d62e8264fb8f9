#!/usr/bin/env bash
# Runs the newest clang-format on this machine that knows InsertBraces (version 15 or later).
# With --check it only says (by its exit code) whether there is one.
set -euo pipefail
for candidate in clang-format clang-format-19 clang-format-18 clang-format-17 clang-format-16 \
                 clang-format-15; do
  command -v "$candidate" >/dev/null 2>&1 || continue
  major=$("$candidate" --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
  if [ -n "$major" ] && [ "$major" -ge 15 ]; then
    if [ "${1:-}" = "--check" ]; then exit 0; fi
    exec "$candidate" "$@"
  fi
done
if [ "${1:-}" = "--check" ]; then exit 1; fi
echo "clang-format 15 or later is needed (scripts/setup.sh installs it)" >&2
exit 1
