#!/bin/sh
# A full disk under Wine: the destination drive is a small tmpfs. The installation stops
# with the destination and the system's reason (not as damaged installation data), and
# leaves no temporary file on the full drive. Needs the right to mount: skipped (77)
# without it.
# Usage: disk_full.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
prefix="$build/wineprefix"
run() { sh "$source/tests/support/wine-run.sh" "$prefix" "$@"; }
work="$build/disk-full"
mount_point="$work/drive"
umount "$mount_point" 2>/dev/null
rm -rf "$work"
mkdir -p "$work/payload" "$mount_point"
if ! mount -t tmpfs -o size=1m tmpfs "$mount_point" 2>/dev/null; then
  echo "no right to mount a small drive: skipped"
  exit 77
fi
# W: is used by no other test (the prefix keeps L: to V: for others).
drive="$prefix/dosdevices/w:"
cleanup() {
  rm -f "$drive"
  umount "$mount_point" 2>/dev/null
}
trap cleanup EXIT
ln -sfn "$mount_point" "$drive"
target="$prefix/drive_c/tarn-disk-full"
rm -rf "$target"
mkdir -p "$target"

head -c 3000000 /dev/urandom > "$work/payload/big.bin"
printf 'old' > "$mount_point/big.bin"
cat > "$work/full.tsc" <<'SCRIPT'
title "Full"
log "C:\tarn-disk-full\INSTALL.LOG"
install "payload/big.bin" to "W:\big.bin"
SCRIPT
cd "$build"
run tarnbuild.exe "$work/full.tsc" -o "$work/setup.exe" --stub tarnhost.exe --engine TARN0132.dll >/dev/null
timeout 120 sh "$source/tests/support/wine-run.sh" "$prefix" "$work/setup.exe" /S
code=$?
status=0
[ $code -ne 124 ] || { echo "the setup hung"; status=1; }
[ $code -ne 0 ] || { echo "a full disk was reported as success"; status=1; }
log=$(cat "$target/INSTALL.LOG" 2>/dev/null)
case "$log" in
  *'W:\big.bin'*) ;;
  *) echo "the failure does not name the destination: $log"; status=1 ;;
esac
case "$log" in
  *damaged*) echo "a full disk was reported as damaged data: $log"; status=1 ;;
esac
[ "$(cat "$mount_point/big.bin")" = old ] || { echo "the old file was changed"; status=1; }
[ "$(ls -A "$mount_point")" = big.bin ] || { echo "left on the full drive: $(ls -A "$mount_point")"; status=1; }

# The temporary directory on the full drive: the stub cannot unpack its engine there. It
# ends with 1603 (67 once the system cuts it to a byte) and leaves no folder behind.
mkdir -p "$mount_point/temp"
timeout 120 sh "$source/tests/support/wine-run.sh" "$prefix" cmd /c \
  'set TEMP=W:\temp&& set TMP=W:\temp&& start /wait disk-full\setup.exe /S' >/dev/null 2>&1
code=$?
[ $code -eq 67 ] || { echo "a full temporary directory gave exit code $code"; status=1; }
[ -z "$(ls -A "$mount_point/temp")" ] || { echo "left in the temporary directory: $(ls -A "$mount_point/temp")"; status=1; }
[ $status = 0 ] && echo "full disk: reported with the destination, nothing left behind"
exit $status
