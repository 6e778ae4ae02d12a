#!/bin/sh
# The restminder installer of examples/restminder from end to end, in a Wine prefix and on
# an Xvfb display of its own (so that the snapshots see only these programs and the
# pictures only these windows):
#  1. Cancel on the licence page (after "continue" once): exit code 1602, nothing changed.
#  2. Every page in English with Back on two of them, another folder and Start-menu folder
#     typed in, "start restminder now": files, shortcuts, registry, INSTALL.LOG, and
#     restminder's window.
#  3. A silent setup while restminder runs: it stops (exit code 1603) and replaces nothing;
#     then the pages of an upgrade with restminder running: the folders chosen before are
#     offered, Install asks to close restminder, Retry goes on once it is closed.
#  4. A silent upgrade: in place, in the folder and the Start-menu folder chosen before.
#  5. A test run (/T) changes nothing.
#  6. The installed uninstaller, silent: the machine is as it was before step 1.
#  7. The same pages in Simplified Chinese under a Chinese locale, uninstalled again.
#  8. Silent with /D=: the files go to that folder; uninstalled again.
# Pictures of every page: artifacts/restminder_LANG_*.png of the build tree.
# Usage: restminder_e2e.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
prefix="$build/restminder-prefix"
work="$build/restminder-e2e"
pictures="$build/artifacts"
snap="python3 $source/tests/e2e/snapshot.py"
status=0
fail() { echo "FAILED: $*"; status=1; }

# A display of its own: the first free number from 311 on.
display=311
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
cleanup() { WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
sleep 1

run() { sh "$source/tests/support/wine-run.sh" "$prefix" "$@"; }
settle() { WINEPREFIX="$prefix" wineserver -w; }
# Ends every program of the prefix (the shell's folder windows of new program groups and
# a started restminder stay otherwise).
stop_all() { WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; settle; }
winpath() { echo "Z:$1" | tr / '\\'; }
c="$prefix/drive_c"

# --- The setup program -----------------------------------------------------------------
rm -rf "$work"
mkdir -p "$work/src/bin" "$pictures"
cp -r "$source/examples/restminder/." "$work/src/"
cp "$build/reminder/restminder.exe" "$work/src/bin/"
run cmd /c exit >/dev/null 2>&1 || true
settle
(cd "$build" && run tarnbuild.exe "$(winpath "$work/src/restminder.tsc")" -o "$(winpath "$work/restminder-setup.exe")" \
  --stub tarnhost.exe --engine TARN0132.dll --uninstaller tarnuninst.exe) > "$work/build.txt" 2>&1 ||
  { cat "$work/build.txt"; echo "FAILED: the installer was not built"; exit 1; }
setup="$(winpath "$work/restminder-setup.exe")"
driver="$(winpath "$build/restminder_driver.exe")"

# --- The machine before ----------------------------------------------------------------
# Whatever an earlier run that stopped halfway left is cleared first.
stop_all
rm -rf "$c/Program Files/Restminder" "$c/Apps" "$c/Other Place" "$c/Restminder"
find "$c/users" -type d \( -name 'Restminder' -o -name 'Restminder Tools' \) -path '*Programs*' -exec rm -rf {} + 2>/dev/null || true
rm -rf "$c"/users/*/Temp/TRN* "$c"/users/*/Temp/~*
for key in 'HKLM\Software\Tarn' 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Restminder'; do
  run reg delete "$key" /f >/dev/null 2>&1 || true
done
settle
$snap take "$prefix" "$work/before.txt"
same_as_before() {  # NAME: the machine now equals the snapshot before
  $snap take "$prefix" "$work/$1.txt"
  $snap diff "$work/before.txt" "$work/$1.txt" > "$work/diff-$1.txt" ||
    { fail "$1 left differences:"; cat "$work/diff-$1.txt"; }
}

# --- 1. Cancel --------------------------------------------------------------------------
run "$driver" cancel "$setup" "$(winpath "$pictures")" en || fail "cancelling"
stop_all
same_as_before cancelled

# --- 2. Every page in English -----------------------------------------------------------
app="$c/Apps/Restminder"
run "$driver" install "$setup" "$(winpath "$pictures")" en 'C:\Apps\Restminder' 'Restminder Tools' || fail "the English pages"
settle_files() { for i in $(seq 1 100); do [ -f "$app/INSTALL.LOG" ] && break; sleep 0.1; done; }
settle_files
for f in restminder.exe readme.txt; do
  cmp -s "$work/src/bin/$f" "$app/$f" 2>/dev/null || cmp -s "$work/src/$f" "$app/$f" || fail "$f was not installed whole"
done
cmp -s "$work/src/licence-en.txt" "$app/licence.txt" || fail "the licence was not installed"
[ -f "$app/tarnuninst.exe" ] || fail "the uninstaller was not installed"
[ ! -e "$c/Program Files/Restminder" ] || fail "the default folder was used, not the one typed"
for link in 'Restminder.lnk' 'Uninstall Restminder.lnk'; do
  find "$c/users" -path "*Programs/Restminder Tools/$link" | grep -q . || fail "no shortcut $link"
done
log=$(tr -d '\r' < "$app/INSTALL.LOG")
for line in 'File Copy: C:\Apps\Restminder\restminder.exe' 'Icon Group: Restminder Tools' \
            'Icon Cmd: C:\Apps\Restminder\tarnuninst.exe' \
            'RegDB Key: Software\Microsoft\Windows\CurrentVersion\Uninstall\Restminder' \
            'Restminder 2.1 installed for English.'; do
  printf '%s\n' "$log" | grep -qF -- "$line" || fail "INSTALL.LOG lacks \"$line\""
done
run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Restminder' /v UninstallString 2>/dev/null |
  grep -qF '"C:\Apps\Restminder\tarnuninst.exe"' || fail "no Add/Remove Programs entry for the folder typed"
run reg query 'HKLM\Software\Tarn\Restminder' /v StartMenuFolder 2>/dev/null | grep -q 'Restminder Tools' ||
  fail "the Start-menu folder was not recorded"
# restminder was started by the finish page and runs (the driver saw its window).
import -window root "$work/screen.png" >/dev/null 2>&1 || true

# --- 3. A silent setup while restminder runs --------------------------------------------
cp "$app/INSTALL.LOG" "$work/log-before-busy.txt"
code=0
run "$setup" /S || code=$?
# Wine hands the exit code to the shell in its low eight bits: 1603 arrives as 67.
[ "$code" = $((1603 % 256)) ] || fail "a setup while restminder runs ended with $code, not 1603"
cmp -s "$work/src/bin/restminder.exe" "$app/restminder.exe" || fail "the running program's file was touched"
cmp -s "$work/log-before-busy.txt" "$app/INSTALL.LOG" || fail "a setup that changed nothing wrote to the log"

# --- 3b. The pages of an upgrade while restminder runs: asked to close it, then retried --
run "$driver" upgrade "$setup" "$(winpath "$pictures")" en 'C:\Apps\Restminder' 'Restminder Tools' ||
  fail "the upgrade's pages"
stop_all

# --- 4. A silent upgrade, in place ------------------------------------------------------
code=0
run "$setup" /S || code=$?
stop_all
[ "$code" = 0 ] || fail "the silent upgrade ended with $code"
[ ! -e "$c/Program Files/Restminder" ] || fail "the upgrade went to the default folder"
[ "$(grep -c 'Installation Started' "$app/INSTALL.LOG")" -ge 2 ] || fail "the upgrade was not logged beside the first run"
# The last run of the log (the upgrade) made its shortcuts in the folder chosen before.
tr -d '\r' < "$app/INSTALL.LOG" | awk '/Installation Started/ { run = "" } { run = run $0 "\n" } END { printf "%s", run }' |
  grep -qF 'Icon Group: Restminder Tools' ||
  fail "the upgrade did not keep the Start-menu folder"

# --- 5. A test run changes nothing ------------------------------------------------------
$snap take "$prefix" "$work/installed.txt"
run "$setup" /S /T || fail "the test run failed"
stop_all
$snap take "$prefix" "$work/test-run.txt"
$snap diff "$work/installed.txt" "$work/test-run.txt" > "$work/diff-test-run.txt" ||
  { fail "the test run changed:"; cat "$work/diff-test-run.txt"; }

# --- 6. Uninstall: the machine is as it was ---------------------------------------------
uninstall() {  # FOLDER (Windows): runs its uninstaller silently
  code=0
  run "$1\\tarnuninst.exe" /S "/LOG=$(winpath "$work/uninstall.txt")" || code=$?
  settle
  [ "$code" = 0 ] || { fail "uninstalling $1 ended with $code"; cat "$work/uninstall.txt"; }
}
uninstall 'C:\Apps\Restminder'
same_as_before uninstalled

# --- 7. The pages in Simplified Chinese ---------------------------------------------------
if [ -f "$build/locale/zh_CN.UTF-8/LC_CTYPE" ]; then
  # Every program of the prefix ends first: a program that starts under the English locale
  # while the setup starts would set the user's language back to English.
  stop_all
  LOCPATH="$build/locale" LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 \
    run "$driver" install "$setup" "$(winpath "$pictures")" zh 'C:\Restminder' 'Restminder' || fail "the Chinese pages"
  for i in $(seq 1 100); do [ -f "$c/Restminder/INSTALL.LOG" ] && break; sleep 0.1; done
  cmp -s "$work/src/licence-zh.txt" "$c/Restminder/licence-zh.txt" || fail "the Chinese run did not install its files"
  grep -q 'Language' "$c/Restminder/INSTALL.LOG" || fail "the Chinese run did not record its language"
  run "$driver" quit || fail "restminder did not quit"
  stop_all
  # Uninstalled under the locale it was installed in: the log holds its texts in that
  # language's code page.
  LOCPATH="$build/locale" LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 uninstall 'C:\Restminder'
  same_as_before uninstalled-chinese
else
  echo "no Chinese locale in $build/locale: the Chinese pages are not driven"
fi

# --- 8. Silent, into the folder given with /D= -----------------------------------------
code=0
run "$setup" /S '/D=C:\Other Place\Restminder' || code=$?
stop_all
[ "$code" = 0 ] || fail "the silent setup with /D= ended with $code"
cmp -s "$work/src/bin/restminder.exe" "$c/Other Place/Restminder/restminder.exe" || fail "/D= did not choose the folder"
uninstall 'C:\Other Place\Restminder'
same_as_before uninstalled-silent

[ $status = 0 ] && echo "restminder end to end: installed, started, upgraded and uninstalled; the machine is as it was"
exit $status
