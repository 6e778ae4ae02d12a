#!/usr/bin/env bash
# Builds both trees and runs every test: the pure logic natively under sanitizers (with a
# short smoke run of each fuzzer), and everything else under Wine with an Xvfb display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/bootstrap.sh
bash scripts/build.sh

# A private X display for anything that opens a window.
if [ -z "${TARN_KEEP_DISPLAY:-}" ]; then
  display_number=$((90 + RANDOM % 400))
  Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display_number"
fi
export WINEPREFIX="$root/build/win32/wineprefix"
cleanup() {
  WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1

# Create the prefix once and keep one wineserver for the whole run: each test is a process.
sh tests/support/wine-run.sh "$WINEPREFIX" cmd /c exit >/dev/null 2>&1 || true
WINEDEBUG=-all wineserver -p 2>/dev/null || true  # already running from the prefix creation: fine
# Wine's desktop process is a child of the first program that needs it and holds that
# program's output open: started from a test, it would keep ctest waiting for that test
# until the end. A keeper with its output going nowhere starts it first.
rm -f build/win32/desktop-ready
sh tests/support/wine-run.sh "$WINEPREFIX" build/win32/desktop_keeper.exe build/win32/desktop-ready \
  </dev/null >/dev/null 2>&1 &
for _ in $(seq 1 120); do [ -f build/win32/desktop-ready ] && break; sleep 1; done

status=0
ctest --test-dir build/native --output-on-failure || status=1
# Windows tests share one display and one prefix, two at a time.
# The tests of start-up files edit what the whole prefix shares (C:\AUTOEXEC.BAT,
# C:\CONFIG.SYS, the Windows folder's SYSTEM.INI, the system's search path): they run one
# after the other, after the rest.
machine_wide='StartupFiles\.|SystemIni\.|EnvironmentPath\.'
# Each test runs once: a test that would need a second try is a defect to mend.
ctest --test-dir build/win32 --output-on-failure -j2 --timeout 150 -E "$machine_wide" || status=1
ctest --test-dir build/win32 --output-on-failure --timeout 150 -R "$machine_wide" || status=1
exit $status
