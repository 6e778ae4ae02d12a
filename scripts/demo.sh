#!/usr/bin/env bash
# Builds everything, builds the restminder installer from examples/restminder/ and runs it
# under Wine in a prefix of its own, shows what it installed and its INSTALL.LOG, then
# uninstalls it with the installed uninstaller and shows that nothing is left (the prefix
# is compared with a snapshot taken before the installation).
#   bash scripts/demo.sh            silent installation (no window needs attention)
#   bash scripts/demo.sh --visible  every page, in English and in Simplified Chinese, taken
#                                   by a driver that presses the buttons; pictures of the
#                                   pages go to build/demo/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
visible=0
[ "${1:-}" = "--visible" ] && visible=1

bash scripts/bootstrap.sh
bash scripts/build.sh

out="$root/build/demo"
stage="$out/restminder"
rm -rf "$stage"
mkdir -p "$stage/bin"
cp -r examples/restminder/. "$stage/"
cp build/win32/reminder/restminder.exe "$stage/bin/"
build/native/tarnbuild "$stage/restminder.tsc" -o "$out/restminder-setup.exe" \
  --stub build/win32/tarnhost.exe --engine build/win32/TARN0132.dll --uninstaller build/win32/tarnuninst.exe

display_number=$((500 + RANDOM % 400))
Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"
export WINEPREFIX="$out/wineprefix"
trap 'wineserver -k 2>/dev/null; kill $xvfb_pid 2>/dev/null || true' EXIT
sleep 1
run() { sh tests/support/wine-run.sh "$WINEPREFIX" "$@"; }
winpath() { echo "Z:$1" | tr / '\\'; }
stop_all() { wineserver -k 2>/dev/null || true; wineserver -w; }
c="$WINEPREFIX/drive_c"
setup=$(winpath "$out/restminder-setup.exe")
driver=$(winpath "$root/build/win32/restminder_driver.exe")
chinese=(env LOCPATH="$root/build/win32/locale" LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8)

run cmd /c exit >/dev/null 2>&1 || true
stop_all
rm -rf "$c"/users/*/Temp/TRN* "$c"/users/*/Temp/~*
python3 tests/e2e/snapshot.py take "$WINEPREFIX" "$out/before.txt"

show() {  # FOLDER (Unix path) [CODE PAGE of the log's texts]: what was installed there
  echo
  echo "== Installed into $1 =="
  (cd "$1" && find . -type f -printf '%10s  %p\n' | sort -k2)
  echo
  echo "== Start-menu folder =="
  find "$c/users" -path '*Programs/Restminder*' -name '*.lnk' -printf '%P\n' | sed 's|.*Programs/||'
  echo
  echo "== INSTALL.LOG =="
  tr -d '\r' < "$1/INSTALL.LOG" | iconv -f "${2:-CP1252}" -t UTF-8
}
uninstall() {  # FOLDER (Windows path) [env...]: the installed uninstaller, silent
  local folder=$1
  shift
  echo
  echo "== Uninstalling ($folder\\tarnuninst.exe /S) =="
  local code=0
  "$@" sh tests/support/wine-run.sh "$WINEPREFIX" "$folder\\tarnuninst.exe" /S "/LOG=$(winpath "$out/uninstall.txt")" || code=$?
  wineserver -w  # the uninstaller removes itself as it ends
  tr -d '\r' < "$out/uninstall.txt"
  echo "(exit code $code)"
}

if [ "$visible" = 1 ]; then
  run "$driver" install "$setup" "$(winpath "$out")" en 'C:\Apps\Restminder' 'Restminder' ||
    echo "the English pages did not go as expected (see above)"
  show "$c/Apps/Restminder"
  run "$driver" quit || true
  stop_all
  uninstall 'C:\Apps\Restminder' env
  if [ -f "$root/build/win32/locale/zh_CN.UTF-8/LC_CTYPE" ]; then
    stop_all  # nothing may start under the English locale while the Chinese setup starts
    "${chinese[@]}" sh tests/support/wine-run.sh "$WINEPREFIX" "$driver" install "$setup" "$(winpath "$out")" zh \
      'C:\Restminder' 'Restminder' || echo "the Chinese pages did not go as expected (see above)"
    show "$c/Restminder" CP936
    run "$driver" quit || true
    stop_all
    uninstall 'C:\Restminder' "${chinese[@]}"
  fi
  echo
  echo "pictures of the pages:"
  ls "$out"/restminder_*.png
else
  code=0
  run "$setup" /S || code=$?
  stop_all
  echo "setup exit code: $code"
  show "$c/Program Files/Restminder"
  uninstall 'C:\Program Files\Restminder' env
fi

echo
echo "== Left behind =="
python3 tests/e2e/snapshot.py take "$WINEPREFIX" "$out/after.txt"
if python3 tests/e2e/snapshot.py diff "$out/before.txt" "$out/after.txt"; then
  echo "nothing: restminder is uninstalled and the machine is as it was before"
fi
