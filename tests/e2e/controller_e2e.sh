#!/bin/sh
# End to end under Wine: a setup program built from a script with a program group and two
# shortcuts is started with "/M2=NAME", so it waits before its first record; tarnctl.exe
# finds it waiting (the record disassembled from the setup program), sets a variable the
# script tests, and lets it go. The shortcuts point at the installed programs and the log
# records the group and both shortcuts. The folder window the shell opens for the new
# group is closed by its process id.
# Usage: controller_e2e.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
prefix="$build/wineprefix"
run() { sh "$source/tests/support/wine-run.sh" "$prefix" "$@"; }
work="$build/e2e-controller"
rm -rf "$work"
mkdir -p "$work/payload"
target="$prefix/drive_c/tarn-ctl-e2e"
rm -rf "$target"
group="Tarn Controller E2E"
programs="$prefix/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
rm -rf "$programs/$group"
service="TarnE2E$$"

printf 'MZ the program' > "$work/payload/app.exe"
printf 'read me' > "$work/payload/readme.txt"
cat > "$work/ctl.tsc" <<SCRIPT
title "Controller end to end"
log "C:\\tarn-ctl-e2e\\INSTALL.LOG"
install "payload/app.exe" to "C:\\tarn-ctl-e2e\\app.exe"
install "payload/readme.txt" to "C:\\tarn-ctl-e2e\\readme.txt"
progman-begin
program-group "$group"
shortcut "C:\\tarn-ctl-e2e\\app.exe" "Tarn App"
shortcut "C:\\tarn-ctl-e2e\\readme.txt" "Read Me"
progman-end
if GREETING == "hello"
  create-directory "C:\\tarn-ctl-e2e\\greeted\\"
end
SCRIPT

cd "$build"
run tarnbuild.exe "$work/ctl.tsc" -o "$work/setup.exe" --stub tarnhost.exe --engine TARN0132.dll
run "$work/setup.exe" /S "/M2=$service" > "$work/setup.out" 2>&1 &
setup=$!
ctl() { run tarnctl.exe "/M2=$service" --script "$work/setup.exe" "$@" | tr -d '\r'; }

status=0
first=$(ctl wait)
printf "%s\n" "$first"
printf "%s\n" "$first" | head -1 | grep -q '^waiting at 0x' || { echo "the run was not found waiting"; status=1; }
printf "%s\n" "$first" | grep -q 'OP_INSTALL_FILE' || { echo "the first record was not shown"; status=1; }
ctl set GREETING hello
[ "$(ctl get GREETING)" = hello ] || { echo "the variable was not set"; status=1; }
ctl go
wait $setup || true
after=$(ctl where 2>&1 || true)
echo "$after" | grep -q 'no installation answers' || { echo "the service is still there: $after"; status=1; }

# The folder window of the new group: its process runs in this prefix with the group's
# folder on its command line.
for attempt in $(seq 1 100); do
  window=$(python3 - "$prefix" "$group" <<'PY'
import os, sys
prefix, group = os.path.realpath(sys.argv[1]), sys.argv[2]
for pid in filter(str.isdigit, os.listdir('/proc')):
    try:
        cmd = open(f'/proc/{pid}/cmdline', 'rb').read().decode('latin-1')
        env = open(f'/proc/{pid}/environ', 'rb').read().decode('latin-1').split('\0')
    except OSError:
        continue
    envs = [e[len('WINEPREFIX='):] for e in env if e.startswith('WINEPREFIX=')]
    if 'explorer' in cmd.lower() and group in cmd and envs and os.path.realpath(envs[0]) == prefix:
        print(pid)
PY
)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -n "$window" ]; then kill $window; echo "closed the folder window of the group"; else echo "no folder window of the group"; status=1; fi

[ -d "$target/greeted" ] || { echo "the script did not see the variable set by the controller"; status=1; }
for link in "Tarn App.lnk:app.exe" "Read Me.lnk:readme.txt"; do
  file="$programs/$group/${link%%:*}"
  if [ -f "$file" ] && grep -aq "tarn-ctl-e2e.${link#*:}" "$file"; then
    echo "shortcut: ${link%%:*} -> ${link#*:}"
  else
    echo "SHORTCUT MISSING OR WRONG: $file"
    status=1
  fi
done
python3 - "$target/INSTALL.LOG" "$group" <<'PY' || status=1
import sys
log = open(sys.argv[1], 'rb').read()
group = sys.argv[2].encode()
want = (b'Icon Group: ' + group + b'\r\nIcon Name: Tarn App\r\nIcon Cmd: C:\\tarn-ctl-e2e\\app.exe\r\n'
        b'Icon Name: Read Me\r\nIcon Cmd: C:\\tarn-ctl-e2e\\readme.txt\r\n')
if want not in log:
    print('log records missing; the log:')
    print(log.decode('latin-1'))
    sys.exit(1)
print('log records as expected')
PY
rm -rf "$programs/$group"
[ $status = 0 ] && echo "controller end to end: passed"
exit $status
