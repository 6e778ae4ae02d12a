#!/bin/sh
# tarnbuild given bad scripts and bad places to write: each case ends (under a time
# limit) with exit code 1 and its message, and leaves no output and no partial file;
# an output that was there before stays as it was.
# Usage: bad_invocations.sh TARNBUILD WORK_DIR
set -u
tarnbuild=$1
work=$2
rm -rf "$work"
mkdir -p "$work/payload-dir" "$work/empty-output-dir"
cd "$work"
# Stand-ins for the engine (a 32-bit library header and noise) and the stub (a 32-bit
# program of one section ending at byte 3000, holding the resource slots the builder fills).
python3 -c "
import os, struct
def pe(size, characteristics):
    image = bytearray(size)
    image[0:2] = b'MZ'; image[60] = 64; image[64:66] = b'PE'; image[64 + 6] = 1
    struct.pack_into('<H', image, 64 + 4, 0x14C)
    struct.pack_into('<H', image, 64 + 22, characteristics)
    struct.pack_into('<H', image, 64 + 24, 0x10B)
    return image
engine = pe(512, 0x2102)
open('engine.bin', 'wb').write(bytes(engine) + os.urandom(3000000))
stub = pe(3000, 0x0102)
struct.pack_into('<II', stub, 64 + 24 + 16, 2900, 100)
slots = b''
for name in ['CompanyName', 'FileDescription', 'FileVersion', 'ProductName', 'ProductVersion', 'LegalCopyright']:
    slots += ('@TARN:%s@' % name).ljust(96, '_').encode('utf-16-le') + b'\\0\\0'
slots += bytes([0xBD, 0x04, 0xEF, 0xFE]) + bytes(48) + b'level=\"requireAdministrator\"'
stub[400:400 + len(slots)] = slots
open('stub.bin', 'wb').write(stub)"
head -c 7000000 /dev/urandom > big.bin
echo data > a.bin
status=0

# expect NAME EXPECTED_MESSAGE SCRIPT_TEXT [ARGS...]: builds SCRIPT_TEXT (unless it is
# "-") to out.exe and checks the outcome.
expect() {
  name=$1 message=$2 text=$3
  shift 3
  rm -f out.exe out.exe.partial SETUP.W* SETUP.W*.partial
  [ "$text" = - ] || printf '%b' "$text" > s.tsc
  timeout 20 "$tarnbuild" "$@" > out.txt 2> err.txt
  code=$?
  if [ $code -ne 1 ]; then
    echo "$name: exit code $code, not 1"; cat err.txt; status=1
  elif ! grep -qF -- "$message" err.txt; then
    echo "$name: said '$(cat err.txt)', not '$message'"; status=1
  fi
  if ls out.exe out.exe.partial SETUP.W* 2>/dev/null | grep -q .; then
    echo "$name: left $(ls out.exe* SETUP.W* 2>/dev/null)"; status=1
  fi
}

expect "a folder as the script" "payload-dir: is not a readable file" - \
  payload-dir -o out.exe --stub stub.bin --engine engine.bin
expect "a missing script" "missing.tsc: is not a readable file" - \
  missing.tsc -o out.exe --stub stub.bin --engine engine.bin
expect "a folder as a payload" 's.tsc:2: cannot read "payload-dir"' \
  'title "x"\ninstall "payload-dir" to "C:\\\\x"\n' s.tsc -o out.exe --stub stub.bin --engine engine.bin
expect "a zero byte" "s.tsc:3: the script holds a zero byte" \
  'title "x"\n\nexit\0\n' s.tsc -o out.exe --stub stub.bin --engine engine.bin
expect "disk size 1" "s.tsc:2: disk-size is 0 (one file) or at least 65536 bytes" \
  'title "x"\ndisk-size 1\n' s.tsc -o out.exe --stub stub.bin --engine engine.bin
expect "more than 99 parts" "s.tsc:1: the archive needs" \
  'disk-size 65536\ninstall "big.bin" to "C:\\\\big.bin"\n' s.tsc -o out.exe --stub stub.bin --engine engine.bin
expect "a destination too long" "s.tsc:1: the destination has 300 characters; at most 255 fit" \
  "install \"a.bin\" to \"$(printf 'z%.0s' $(seq 300))\"\n" s.tsc -o out.exe --stub stub.bin --engine engine.bin
expect "a folder as the output" "empty-output-dir: is not a file and is not replaced" \
  'title "x"\n' s.tsc -o empty-output-dir --stub stub.bin --engine engine.bin
[ -d empty-output-dir ] || { echo "the output folder was removed"; status=1; }

# A write that fails half-way (a file size limit stands in for a full disk): no partial
# file, and the setup that was there before is kept.
printf 'title "x"\n' > s.tsc
printf 'old setup' > kept.exe
(trap '' XFSZ; ulimit -f 2000; timeout 20 "$tarnbuild" s.tsc -o kept.exe --stub stub.bin --engine engine.bin) \
  > out.txt 2> err.txt
code=$?
[ $code -eq 1 ] && grep -qF "kept.exe: cannot be written" err.txt || { echo "failed write: exit $code, $(cat err.txt)"; status=1; }
[ "$(cat kept.exe)" = "old setup" ] || { echo "failed write: the old setup was changed"; status=1; }
[ -e kept.exe.partial ] && { echo "failed write: kept.exe.partial left"; status=1; }

# Every white-space byte separates words alike: vertical tab and form feed end.
printf 'title\v"x"\f\nexit\v\n\f\n' > s.tsc
timeout 20 "$tarnbuild" s.tsc --script-out s.bin > out.txt 2> err.txt || { echo "blanks: $(cat err.txt)"; status=1; }

[ $status -eq 0 ] && echo "tarnbuild: every bad invocation ends with its message and leaves nothing"
exit $status
