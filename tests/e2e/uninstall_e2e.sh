#!/bin/sh
# Install, then uninstall, must leave the machine as it was. In a Wine prefix of its own
# (nothing else runs there, so the snapshots see only these programs): a snapshot of every
# file under drive_c and of HKCU and HKLM\Software before, a setup that makes every kind
# of change the uninstaller undoes, a silent uninstallation, and a snapshot after that
# must equal the first. Then: two versions installed into one folder and uninstalled
# together; a file the user changed after installing (kept and reported); a dry run (/T)
# that changes nothing and prints its plan; a file held open (removed at restart, exit
# code 3010).
# Usage: uninstall_e2e.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
prefix="$build/uninstall-prefix"
work="$build/uninstall-e2e"
snap="python3 $source/tests/e2e/snapshot.py"
run() { sh "$source/tests/support/wine-run.sh" "$prefix" "$@"; }
# The uninstaller ends with a copy of itself that removes the program when it has ended:
# wait for every program of the prefix to end.
settle() { WINEPREFIX="$prefix" wineserver -w; }
# The shell opens a folder window for every program group a setup creates, and keeps it
# open: once the setup has ended, every program of the prefix is stopped instead.
install() {
  run "$@" || true
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  WINEPREFIX="$prefix" wineserver -w
}
fail() { echo "FAILED: $*"; status=1; }
status=0
rm -rf "$work"
mkdir -p "$work/payload" "$work/v2"
run cmd /c exit >/dev/null 2>&1 || true
settle
c="$prefix/drive_c"
win="$c/windows"

# --- The payload and the setup --------------------------------------------------------
printf 'first file\r\n' > "$work/payload/a.txt"
seq 1 5000 > "$work/payload/b.txt"
printf 'the new version of an older file\r\n' > "$work/payload/older.txt"
printf 'shared library stand-in\r\n' > "$work/payload/common.dll"
cp "$build/fixtures/registering_dll.dll" "$work/payload/registering.dll"
cp "$build/fixtures/registration_program.exe" "$work/payload/"
printf 'version two\r\n' > "$work/v2/a.txt"
seq 1 6000 > "$work/v2/b.txt"
cat > "$work/setup.tsc" <<'SCRIPT'
title "Round Trip"
product "Round Trip"
product-version "1.0"
manufacturer "Tarn"
# Registry writes under HKEY_CURRENT_USER are mirrored under this per-user ID.
user-key "RTUser"
log "C:\rt\app\INSTALL.LOG"
option log-file-details
option log-installer-details
registration-program "payload/registration_program.exe"
# Backups of replaced files go to C:\rt\backup.
record 21 u8 12 str "BACKUPDIR" str "C:\rt\backup"
install "payload/a.txt" to "C:\rt\app\a.txt"
install "payload/b.txt" to "C:\rt\app\sub\deeper\b.txt"
install "payload/older.txt" to "C:\rt\older.txt"
install "payload/common.dll" to "C:\rt-shared\common.dll" shared
install "payload/registering.dll" to "C:\rt\app\registering.dll" self-register
registry current-user "Software\Tarn RT" "Str" set string "new"
registry current-user "Software\Tarn RT" "Multi" set multi-string "x%CRLF%y%CRLF%z"
registry current-user "Software\Tarn RT" "Num" set number "7"
registry current-user "Software\Tarn RT\New" "NewMulti" set multi-string "p%CRLF%q"
registry current-user "Software\Tarn RT\New" "Num" set number "42"
registry current-user "Software\Tarn RT\New" "Bin" set binary "0a1b2c"
registry current-user "Software\Tarn RT\New" "Exp" set expand-string "C:\rt\app"
registry local-machine "Software\Tarn RT" "Path" set string "C:\rt\app"
registry classes-root ".tarnrt" "" set string "TarnRT.Document"
ini "rt-new.ini" "Main" "Path=C:\rt\app%CRLF%Mode=1"
ini "rt-existing.ini" "S" "a=new%CRLF%b=added"
progman-begin
program-group "Tarn Round Trip"
shortcut "C:\rt\app\a.txt" "Read A"
progman-end
uninstaller "Tarn Round Trip"
SCRIPT
# The second version: other contents, one more file, into the same folder and log.
sed -e 's|"payload/a.txt"|"v2/a.txt"|' -e 's|"payload/b.txt"|"v2/b.txt"|' -e 's|"1.0"|"2.0"|' \
    -e 's|^uninstaller .*|install "payload/a.txt" to "C:\\rt\\app\\extra\\v2only.txt"\nuninstaller "Tarn Round Trip"|' \
    "$work/setup.tsc" > "$work/setup2.tsc"
cd "$build"
run tarnbuild.exe "$work/setup.tsc" -o "$work/setup.exe" --stub tarnhost.exe --engine TARN0132.dll \
  --uninstaller tarnuninst.exe >/dev/null
run tarnbuild.exe "$work/setup2.tsc" -o "$work/setup2.exe" --stub tarnhost.exe --engine TARN0132.dll \
  --uninstaller tarnuninst.exe >/dev/null

# --- The machine before: things the setup replaces or counts --------------------------
# Whatever an earlier run that stopped halfway left is cleared first.
rm -rf "$c/rt" "$c/rt-shared" "$win/rt-new.ini"
rm -rf "$c/users/"*"/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tarn Round Trip" "$c/users/"*/Temp/TRN*
for key in 'HKCU\Software\Tarn RT' 'HKLM\Software\Tarn RT' 'HKCU\Software\Tarn Solutions' \
           'HKLM\Software\Tarn Solutions' 'HKCU\Software\Tarn Tests' 'HKCR\.tarnrt' \
           'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarn Round Trip'; do
  run reg delete "$key" /f >/dev/null 2>&1 || true
done
mkdir -p "$c/rt" "$c/rt-shared"
printf 'an older file of the user\r\n' > "$c/rt/older.txt"
cp "$work/payload/common.dll" "$c/rt-shared/common.dll"
printf '[S]\r\na=old\r\nkeep=this\r\n' > "$win/rt-existing.ini"
run reg add 'HKCU\Software\Tarn RT' /v Str /t REG_SZ /d old /f >/dev/null
run reg add 'HKCU\Software\Tarn RT' /v Multi /t REG_MULTI_SZ /d 'one\0two' /f >/dev/null
run reg add 'HKCU\Software\Tarn RT' /v Num /t REG_DWORD /d 5 /f >/dev/null
run reg add 'HKCU\Software\Tarn RT' /v Other /t REG_SZ /d 'not ours' /f >/dev/null
run reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /v 'C:\rt-shared\common.dll' /t REG_DWORD /d 1 /f >/dev/null
settle
$snap take "$prefix" "$work/before.txt"

uninstall() {  # ARGS...: runs the installed uninstaller, leaves its exit code in $code
  code=0
  run 'C:\rt\app\tarnuninst.exe' "$@" > "$work/stdout.txt" 2>/dev/null || code=$?
  settle
}

# --- 1. Install, uninstall silently, compare ------------------------------------------
install "$work/setup.exe" /S
[ -f "$c/rt/app/tarnuninst.exe" ] || fail "the uninstaller was not installed"
grep -q 'RegDB Key: Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarn Round Trip' "$c/rt/app/INSTALL.LOG" ||
  fail "the list entry was not logged"
grep -q '^Self-Register: ' "$c/rt/app/INSTALL.LOG" || fail "the library was not registered"
grep -q '^Backup Copy: ' "$c/rt/app/INSTALL.LOG" || fail "no backup of the replaced file was logged"
links=$(find "$c/users" -path '*Programs/Tarn Round Trip/Read A.lnk' | head -1)
[ -n "$links" ] || fail "the shortcut was not made"
cp "$c/rt/app/INSTALL.LOG" "$work/install1.log"
uninstall /S "/LOG=Z:$(echo "$work/report1.txt" | tr / '\\')"
[ "$code" = 0 ] || fail "silent uninstallation ended with $code"
$snap take "$prefix" "$work/after1.txt"
$snap diff "$work/before.txt" "$work/after1.txt" > "$work/diff1.txt" ||
  { fail "install then uninstall left differences:"; cat "$work/diff1.txt"; echo "report:"; cat "$work/report1.txt"; }

# --- 2. A dry run changes nothing and prints its plan ---------------------------------
install "$work/setup.exe" /S
$snap take "$prefix" "$work/installed.txt"
uninstall /T
[ "$code" = 0 ] || fail "the dry run ended with $code"
grep -q 'would remove file C:\\rt\\app\\a.txt' "$work/stdout.txt" || { fail "the dry run did not print its plan:"; cat "$work/stdout.txt"; }
grep -q 'would put back C:\\rt\\older.txt' "$work/stdout.txt" || fail "the dry run did not plan the backup"
$snap take "$prefix" "$work/dry.txt"
$snap diff "$work/installed.txt" "$work/dry.txt" > "$work/diff-dry.txt" || { fail "the dry run changed:"; cat "$work/diff-dry.txt"; }

# --- 3. Two versions in one folder, uninstalled together ------------------------------
install "$work/setup2.exe" /S
[ "$(grep -c 'Installation Started' "$c/rt/app/INSTALL.LOG")" = 2 ] || fail "the log does not hold two runs"
uninstall /S "/LOG=Z:$(echo "$work/report2.txt" | tr / '\\')"
[ "$code" = 0 ] || fail "uninstalling two versions ended with $code"
$snap take "$prefix" "$work/after2.txt"
$snap diff "$work/before.txt" "$work/after2.txt" > "$work/diff2.txt" ||
  { fail "two versions left differences:"; cat "$work/diff2.txt"; echo "report:"; cat "$work/report2.txt"; }

# --- 4. A file the user changed after installing is kept and reported -----------------
install "$work/setup.exe" /S
printf 'the user wrote this\r\n' > "$c/rt/app/a.txt"
uninstall /S "/LOG=Z:$(echo "$work/report3.txt" | tr / '\\')"
[ "$code" = 0 ] || fail "uninstalling with a changed file ended with $code"
grep -q 'kept: C:\\rt\\app\\a.txt (changed since the installation)' "$work/report3.txt" ||
  { fail "the changed file was not reported"; cat "$work/report3.txt"; }
[ "$(cat "$c/rt/app/a.txt")" = "$(printf 'the user wrote this\r\n')" ] || fail "the user's file was not kept"
[ -e "$c/rt/app/b.txt" ] || [ ! -e "$c/rt/app/sub" ] || fail "the other files were not removed"
# What is left is the user's file and its folder, and nothing else.
$snap take "$prefix" "$work/after3.txt"
$snap diff "$work/before.txt" "$work/after3.txt" > "$work/diff3.txt" || true
if grep -v -e '^+ D rt/app$' -e '^+ F rt/app/a.txt ' "$work/diff3.txt" | grep -q .; then
  fail "more than the user's file was left:"; cat "$work/diff3.txt"
fi
rm -rf "$c/rt/app"

# --- 5. A file in use is removed at the next restart ----------------------------------
install "$work/setup.exe" /S
rm -f "$work/ready" "$work/release"
zwork=$(echo "$work" | tr / '\\')
run "$build/fixtures/hold_file.exe" 'C:\rt\app\sub\deeper\b.txt' "Z:$zwork\\ready" "Z:$zwork\\release" &
holder=$!
for i in $(seq 1 300); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || fail "the file was not held open"
code=0
run 'C:\rt\app\tarnuninst.exe' /S "/LOG=Z:$zwork\\report5.txt" || code=$?
# Wine hands the exit code to the shell in its low eight bits: 3010 arrives as 194.
[ "$code" = $((3010 % 256)) ] || { fail "a file in use gave exit code $code, not 3010"; cat "$work/report5.txt"; }
grep -q 'in use, removed at the next restart: C:\\rt\\app\\sub\\deeper\\b.txt' "$work/report5.txt" ||
  { fail "the file in use was not scheduled"; cat "$work/report5.txt"; }
touch "$work/release"
wait $holder || true
settle
# The restart that finishes the removal.
run wineboot -r >/dev/null 2>&1 || true
settle
[ ! -e "$c/rt/app/sub/deeper/b.txt" ] || fail "the file in use was still there after the restart"
rm -rf "$c/rt/app"

[ $status = 0 ] && echo "uninstall end to end: the machine is as it was"
exit $status
