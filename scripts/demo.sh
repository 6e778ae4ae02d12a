#!/usr/bin/env bash
# Builds everything, builds the demo setup program from examples/demo/demo.tsc and runs
# it under Wine, then shows what it installed and its INSTALL.LOG.
# At the end it uninstalls again with the installed uninstaller and shows that nothing of
# the demo is left.
#   bash scripts/demo.sh            silent installation (no window needs attention)
#   bash scripts/demo.sh --visible  a visible run; screenshots go to build/demo/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
visible=0
[ "${1:-}" = "--visible" ] && visible=1

bash scripts/bootstrap.sh
bash scripts/build.sh

out="$root/build/demo"
mkdir -p "$out"
build/native/tarnbuild examples/demo/demo.tsc -o "$out/setup.exe" \
  --stub build/win32/tarnhost.exe --engine build/win32/TARN0132.dll --uninstaller build/win32/tarnuninst.exe

display_number=$((500 + RANDOM % 400))
Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"
export WINEPREFIX="$root/build/win32/wineprefix"
trap 'wineserver -k 2>/dev/null; kill $xvfb_pid 2>/dev/null || true' EXIT
sleep 1

target="$WINEPREFIX/drive_c/Tarn Demo"
rm -rf "$target"
if [ "$visible" = 1 ]; then
  sh tests/support/wine-run.sh "$WINEPREFIX" "$out/setup.exe" &
  setup_pid=$!
  sleep 8
  # The wizard's pages, each taken with its default button (Enter), then the finish page.
  for page in welcome licence folder ready; do
    import -window root "$out/$page.png" || true
    xdotool key Return || true
    sleep 3
  done
  sleep 3
  import -window root "$out/finished.png" || true
  xdotool key Return || true
  wait $setup_pid || true
  echo "screenshots: $out/welcome.png $out/licence.png $out/folder.png $out/ready.png $out/finished.png"
else
  sh tests/support/wine-run.sh "$WINEPREFIX" "$out/setup.exe" /S || true
fi

echo
echo "== Installed into C:\\Tarn Demo =="
(cd "$target" && find . -type f -printf '%10s  %p\n' | sort -k2)
echo
echo "== Payload check =="
for f in readme.txt docs/notes.txt data.bin; do
  src="examples/demo/payload/$(basename "$f")"
  if cmp -s "$src" "$target/$f"; then echo "identical: $f"; else echo "DIFFERENT: $f"; fi
done
echo
echo "== INSTALL.LOG =="
tr -d '\r' < "$target/INSTALL.LOG"

echo
echo "== Uninstalling (tarnuninst.exe /S) =="
code=0
sh tests/support/wine-run.sh "$WINEPREFIX" 'C:\Tarn Demo\tarnuninst.exe' /S '/LOG=C:\tarn-demo-uninstall.txt' || code=$?
WINEPREFIX="$WINEPREFIX" wineserver -w  # the uninstaller removes itself as it ends
report="$WINEPREFIX/drive_c/tarn-demo-uninstall.txt"
tr -d '\r' < "$report"
rm -f "$report"
echo
echo "== Left behind =="
left=0
[ -e "$target" ] && { echo "C:\\Tarn Demo still exists:"; find "$target"; left=1; }
[ -e "$WINEPREFIX/drive_c/windows/tarndemo.ini" ] && { echo "tarndemo.ini still exists"; left=1; }
if sh tests/support/wine-run.sh "$WINEPREFIX" reg query 'HKCU\Software\Tarn\Demo' >/dev/null 2>&1; then
  echo "HKCU\\Software\\Tarn\\Demo still exists"; left=1
fi
if sh tests/support/wine-run.sh "$WINEPREFIX" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarn Demo' >/dev/null 2>&1; then
  echo "the Add/Remove Programs entry still exists"; left=1
fi
[ "$left" = 0 ] && echo "nothing: the demo is uninstalled (exit code $code)"
