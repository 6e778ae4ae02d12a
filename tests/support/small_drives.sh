#!/bin/sh
# Small drives for the tests that need a full disk: each is a tmpfs of 256 KiB mounted under
# the prefix and mapped to a drive letter of it (R: to V:, one for each test that uses one,
# since tests run side by side). Mounting needs root; without it the drives are missing and
# the tests that need them say so.
# Usage: small_drives.sh mount|unmount PREFIX
set -u
action=$1
prefix=$2
letters="r s t u v"
root="$prefix/small-drives"
case "$action" in
  mount)
    if [ ! -f "$prefix/system.reg" ]; then
      sh "$(dirname "$0")/wine-run.sh" "$prefix" cmd /c exit >/dev/null 2>&1 || true
    fi
    mkdir -p "$prefix/dosdevices"
    for letter in $letters; do
      mkdir -p "$root/$letter"
      if ! mountpoint -q "$root/$letter"; then
        if ! mount -t tmpfs -o size=256k,mode=0777 tmpfs "$root/$letter" 2>/dev/null; then
          echo "small_drives.sh: cannot mount a tmpfs at $root/$letter (not root?): the full-disk tests will fail" >&2
          rm -f "$prefix/dosdevices/$letter:"
          continue
        fi
      fi
      ln -sfn "../small-drives/$letter" "$prefix/dosdevices/$letter:"
    done
    ;;
  unmount)
    for letter in $letters; do
      rm -f "$prefix/dosdevices/$letter:"
      if mountpoint -q "$root/$letter" 2>/dev/null; then umount "$root/$letter" || umount -l "$root/$letter"; fi
    done
    ;;
  *)
    echo "usage: small_drives.sh mount|unmount PREFIX" >&2
    exit 2
    ;;
esac
exit 0
