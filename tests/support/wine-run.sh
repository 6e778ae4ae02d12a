#!/bin/sh
# Runs a Windows program under Wine in the build tree's own prefix (never ~/.wine).
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
set -e
prefix=$1
shift
if [ -z "${DISPLAY:-}" ]; then
  echo "wine-run.sh: no DISPLAY; run the tests through scripts/test.sh, which starts Xvfb" >&2
  exit 2
fi
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
# No menu entries on the machine for the links tests make (the shell would start
# winemenubuilder, which lingers holding the test's output).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  # Several tests may start at once: one of them creates the prefix.
  # A crashing test must fail, not wait for someone to close the crash dialog.
  flock "$prefix/.create.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1;
    wine reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1; }
    wineserver -w'
fi
# The look of the test prefix, set once before any program under test starts (a program
# reads its fonts when it starts, Wine's tray among them, hence the wait for the prefix's
# processes to end):
# - Wine draws the frames and captions of windows itself (the display has no window
#   manager), so that screenshots show them;
# - Wine's Marlett, which draws the buttons of title bars (kept by scripts/bootstrap.sh);
# - the Chinese faces that the reminder and the engine's dialogs ask for ("宋体", "隶书")
#   stand for installed fonts with Chinese glyphs (WenQuanYi Micro Hei, which stays
#   legible at 11 and 12 pixels, and Zen Hei for the large notice), and the faces of
#   Wine's own windows (tray balloons, captions, menus) borrow the missing glyphs from
#   Micro Hei.
if [ ! -f "$prefix/.tarn-look-3" ] && [ -f "$prefix/system.reg" ]; then
  flock "$prefix/.create.lock" sh -c '
    [ -f "$WINEPREFIX/.tarn-look-3" ] && exit 0
    reg="$WINEPREFIX/tarn-look.reg"
    printf "%s\r\n" "Windows Registry Editor Version 5.00" "" \
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]" \
      "\"宋体\"=\"WenQuanYi Micro Hei\"" "\"SimSun\"=\"WenQuanYi Micro Hei\"" \
      "\"隶书\"=\"WenQuanYi Zen Hei\"" "\"LiSu\"=\"WenQuanYi Zen Hei\"" "" \
      "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]" "\"Decorated\"=\"N\"" "" |
      { printf "\377\376"; iconv -f UTF-8 -t UTF-16LE; } > "$reg"
    wine regedit /S "$reg" >/dev/null 2>&1
    for face in Tahoma "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" "MS Sans Serif"; do
      wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink" \
        /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f >/dev/null 2>&1
    done
    touch "$WINEPREFIX/.tarn-look-3"
    wineserver -w' "$(dirname "$0")"
fi
# Marlett is checked on every start, not only when the look is first set: a prefix made
# before the font was kept would otherwise draw "0 1 r" in title bars for good.
marlett="$(dirname "$0")/../../build/wine-fonts/marlett.ttf"
if [ -f "$marlett" ] && [ -d "$prefix/drive_c/windows" ] && [ ! -f "$prefix/drive_c/windows/Fonts/marlett.ttf" ]; then
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp "$marlett" "$prefix/drive_c/windows/Fonts/marlett.ttf"
fi
# Drive L: of the prefix is a folder whose volume label is INSTALLDISK1 (tests read it).
if [ ! -e "$prefix/dosdevices/l:" ] && [ -d "$prefix/dosdevices" ]; then
  mkdir -p "$prefix/label-drive"
  printf 'INSTALLDISK1\n' > "$prefix/label-drive/.windows-label"
  ln -sfn ../label-drive "$prefix/dosdevices/l:" 2>/dev/null || true
fi
# Drive M: of the prefix is a RAM disk labelled SCRATCH, N: a CD-ROM drive and O: a network
# drive (the drive lists of dialogs show them); P: is a plain drive that a dialog test takes
# away for a moment. Wine reads the drive types when its server starts: the
# server of the prefix is let end once they are written.
if [ ! -f "$prefix/.tarn-drives-2" ] && [ -d "$prefix/dosdevices" ]; then
  flock "$prefix/.create.lock" sh -c '
    [ -f "$WINEPREFIX/.tarn-drives-2" ] && exit 0
    mkdir -p "$WINEPREFIX/ram-drive" "$WINEPREFIX/cd-drive" "$WINEPREFIX/net-drive" "$WINEPREFIX/spare-drive"
    printf "SCRATCH\n" > "$WINEPREFIX/ram-drive/.windows-label"
    ln -sfn ../ram-drive "$WINEPREFIX/dosdevices/m:"
    ln -sfn ../cd-drive "$WINEPREFIX/dosdevices/n:"
    ln -sfn ../net-drive "$WINEPREFIX/dosdevices/o:"
    ln -sfn ../spare-drive "$WINEPREFIX/dosdevices/p:"
    wine reg add "HKLM\\Software\\Wine\\Drives" /v "m:" /d ramdisk /f >/dev/null 2>&1
    wine reg add "HKLM\\Software\\Wine\\Drives" /v "n:" /d cdrom /f >/dev/null 2>&1
    wine reg add "HKLM\\Software\\Wine\\Drives" /v "o:" /d network /f >/dev/null 2>&1
    touch "$WINEPREFIX/.tarn-drives-2"
    wineserver -w'
fi
exec wine "$@"
