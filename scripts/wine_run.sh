#!/usr/bin/env bash
# Runs a program built for Windows under Wine: the emulator of the windows preset.
#
# The Wine prefix lives in the build tree (TOVIK_WINEPREFIX, else build/windows/wineprefix)
# and is made by the first call of a run; later calls, also parallel ones, wait for it and then
# start in a fraction of a second. The Wine server and the prefix's services started here run
# outside faketime, so that a program run under faketime gets the faked clock while Wine's own
# timers keep real time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${TOVIK_WINEPREFIX:-$here/../build/windows/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install Mono or Gecko
wine=$(command -v wine64 || command -v wine || true)
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
  echo "wine_run.sh: Wine is not installed (Debian package wine64)" >&2
  exit 127
fi
server=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
[ -x /usr/lib/wine/wineserver64 ] && server=/usr/lib/wine/wineserver64

real_env=(env -u LD_PRELOAD -u FAKETIME -u FAKETIME_NO_CACHE)

# wine_run.sh --stop: ends the prefix's server and removes the directory it keeps in the
# temporary directory (named in the prefix's file "wineserver"), which would outlast it.
if [ "${1:-}" = --stop ]; then
  "$server" -k 2>/dev/null || true
  "$server" -w 2>/dev/null || true
  kept=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
  if [[ "$kept" =~ ^wine-[A-Za-z0-9]{6}$ ]]; then
    rm -rf "${TMPDIR:-/tmp}/$kept"
  fi
  rm -f "$WINEPREFIX/wineserver" "$WINEPREFIX/.tovik-server"
  # The faketime library keeps a segment and a semaphore per process in /dev/shm and removes
  # them only when the process exits normally; Wine's processes exec and _exit, so every run
  # under faketime leaves a pair. A pair whose process is gone serves no one.
  for entry in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
    pid=${entry##*_}
    if [[ -O "$entry" && "$pid" =~ ^[0-9]+$ && ! -e "/proc/$pid" ]]; then
      rm -f "$entry"
    fi
  done
  exit 0
fi
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.tovik-ready" ]; then
    rm -rf "$WINEPREFIX"
    "${real_env[@]}" "$wine" wineboot --init >/dev/null 2>&1 9>&- || true
    "${real_env[@]}" "$server" --wait 9>&-
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine_run.sh: Wine could not make its prefix in $WINEPREFIX" >&2
      exit 1
    fi
    # The prefix is made for this Wine; its check for a newer Wine at every start would
    # otherwise misfire under faketime and rebuild the prefix (seconds each time).
    echo disable >"$WINEPREFIX/.update-timestamp"
    touch "$WINEPREFIX/.tovik-ready"
  fi
  # A server of our own that stays a while after the last program, so that each start is
  # short; out of the caller's session and clock. The prefix's services (explorer, services,
  # plugplay, ...) start with the first program of a server: started from here, they keep the
  # real clock too, as their waits would otherwise stall every program for a minute. Nothing
  # started here may inherit the lock, or later calls would wait for it to end.
  pid=$(cat "$WINEPREFIX/.tovik-server" 2>/dev/null || true)
  if [ -z "$pid" ] || ! grep -qs wineserver "/proc/$pid/cmdline"; then
    setsid "${real_env[@]}" "$server" --foreground --persistent=60 </dev/null >/dev/null 2>&1 9>&- &
    echo $! >"$WINEPREFIX/.tovik-server"
    setsid "${real_env[@]}" "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
exec "$wine" "$@"
