#!/usr/bin/env bash
# Runs a command where 32-bit x86 code can run, so that Wine can start the
# 32-bit tolvane.exe.
#   x86.sh how           prints how 32-bit code runs here: native or emulated;
#                        exits 1 with the reason when it cannot run at all
#   x86.sh exec CMD...   runs CMD (and everything it starts) that way
#   x86.sh --inside CMD  (its own re-entry: inside the private namespace that
#                        emulation makes, registers qemu and runs CMD)
# TOLVANE_X86=emulated skips the native try, to exercise emulation on a
# machine that does not need it. TOLVANE_X86_MEANS=native|emulated is the
# answer of an earlier `how` in the same run (scripts/test.sh exports it), so
# that the many `exec`s of one test run do not try again.
#
# How is decided by trying: Wine's 32-bit loader is run once, first as it is,
# then under emulation. Emulation runs just the 32-bit processes under
# qemu-user, registered for i386 ELF files in a private user and mount
# namespace: nothing outside that namespace sees the registration. The
# wineserver and all 64-bit processes stay native. The library preloaded
# into the emulated processes (scripts/x86/qemu_fixes.cpp) is built with the
# i686 build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

wine32_loader=/usr/lib/wine/wine
qemu=/usr/bin/qemu-i386-static
work="$root/build/i686/x86-emulation"
fixes_name=libtolvane_qemu_fixes.so
# ld.so expands $LIB to the process's own library folder, so 32-bit processes
# load the fixes and 64-bit ones an empty library of the same name.
preload="$work/\$LIB/$fixes_name"
# qemu's P flag keeps the program's argv[0]; qemu knows it was started that
# way only through a name that ends in -binfmt-P.
qemu_link="$work/qemu-i386-binfmt-P"
i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

runs_natively() { "$wine32_loader" --version >/dev/null 2>&1; }

# The preloaded fixes come from the i686 build; qemu is linked under the
# name that tells it how it was started.
fixes_ready() {
  if [ ! -f "$work/lib/i386-linux-gnu/$fixes_name" ] || [ ! -f "$work/lib/x86_64-linux-gnu/$fixes_name" ]; then
    echo "the qemu-user fixes are not built: build the i686 preset first (bash scripts/build.sh)" >&2
    return 1
  fi
  ln -sfn "$qemu" "$qemu_link"
}

# Runs CMD in a new user and mount namespace with i386 registered to qemu.
emulated() {
  unshare --user --map-root-user --mount -- "$0" --inside "$@"
}

# Inside the namespace: a binfmt_misc of its own (Linux 6.7 and later give
# each user namespace one), then the command.
inside() {
  # The mount lives only in this namespace, so every run can use one folder.
  local binfmt="$work/binfmt_misc"
  mkdir -p "$binfmt"
  mount -t binfmt_misc binfmt_misc "$binfmt" || { echo "cannot mount binfmt_misc in a user namespace (needs Linux 6.7 or later)" >&2; exit 1; }
  # F: qemu is opened now, so the registration holds wherever the command goes.
  printf '%s' ":tolvane-i386:M::$i386_magic:$i386_mask:$qemu_link:OPF" >"$binfmt/register"
  export LD_PRELOAD="$preload"
  exec "$@"
}

# Prints native or emulated, or the reason neither works (and fails).
how() {
  if [ ! -x "$wine32_loader" ]; then
    echo "Wine's 32-bit loader ($wine32_loader) is missing: install wine32:i386 (scripts/setup.sh does)" >&2
    return 1
  fi
  if [ "${TOLVANE_X86:-}" != emulated ] && runs_natively; then
    echo native
    return 0
  fi
  if [ ! -x "$qemu" ]; then
    echo "this machine cannot run 32-bit x86 code, and $qemu for emulating it is missing: install qemu-user-static (scripts/setup.sh does)" >&2
    return 1
  fi
  fixes_ready || return 1
  local reason
  if reason=$(emulated "$wine32_loader" --version 2>&1 >/dev/null); then
    echo emulated
    return 0
  fi
  echo "this machine cannot run 32-bit x86 code, and emulating it failed: ${reason:-the 32-bit loader did not start under qemu}" >&2
  return 1
}

case "${1:-}" in
  how)
    how
    ;;
  exec)
    shift
    # An answer found earlier has not seen this run's fixes; `how` has.
    case "${TOLVANE_X86_MEANS:-}" in
      native) means=native ;;
      emulated) means=emulated; fixes_ready ;;
      *) means=$(how) ;;
    esac
    if [ "$means" = native ]; then
      exec "$@"
    fi
    emulated "$@"
    ;;
  --inside)
    shift
    inside "$@"
    ;;
  *)
    echo "usage: x86.sh how | exec COMMAND..." >&2
    exit 2
    ;;
esac
