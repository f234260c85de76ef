#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package of a build tree and checks what it holds: the
# five programs and teldanode, executable; the manual pages, gzipped with
# no name and no time in the header; the lister's two examples; the node's
# examples, which start the program where the package has it, and its
# systemd units; nothing else.
# Exit code 77 (skipped) where dpkg-deb is missing.
#
# Usage: check_package.sh CPACK BUILD-FOLDER
set -euo pipefail
cpack=$1
build=$2
if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb is not installed: skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
shopt -s nullglob
packages=("$work"/out/*.deb)
if [ ${#packages[@]} -ne 1 ]; then
  echo "expected one package, found ${#packages[@]}"
  cat "$work/cpack.log"
  exit 1
fi
deb=${packages[0]}

programs=(derarade kalendo noval statrun teldanode temax)
pages=(man1/derarade.1 man1/kalendo.1 man1/noval.1 man1/statrun.1 man1/teldanode.1 man1/temax.1 man5/node.conf.5)
units=(teldanode.socket teldanode@.service)
{
  for p in "${programs[@]}"; do echo "./usr/bin/$p"; done
  for u in "${units[@]}"; do echo "./usr/lib/systemd/system/$u"; done
  echo "./usr/share/doc/teldautils/examples/NOVAL.TXT"
  echo "./usr/share/doc/teldautils/examples/NOVAL24.CFG"
  for e in ax25d.conf inetd.conf node.conf "${units[@]}"; do echo "./usr/share/doc/teldautils/examples/node/$e"; done
  for p in "${pages[@]}"; do echo "./usr/share/man/$p.gz"; done
} | LC_ALL=C sort >"$work/expected"
# Files only: the lines of directories end in "/".
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | LC_ALL=C sort >"$work/actual"
if ! diff -u "$work/expected" "$work/actual"; then
  echo "the package's files differ from the expected ones (- expected, + found)"
  exit 1
fi

dpkg-deb -x "$deb" "$work/root"
status=0
for p in "${programs[@]}"; do
  if [ ! -x "$work/root/usr/bin/$p" ]; then
    echo "usr/bin/$p is not executable"
    status=1
  fi
done
for p in "${pages[@]}"; do
  page="$work/root/usr/share/man/$p.gz"
  # Bytes 4 to 7 of a gzip header are its time, bit 3 of byte 3 says that a
  # name follows: gzip -n leaves both out.
  read -r flags t0 t1 t2 t3 < <(od -An -tu1 -j3 -N5 "$page")
  if ! gzip -t "$page" || [ $((flags & 8)) -ne 0 ] || [ "$t0$t1$t2$t3" != 0000 ]; then
    echo "usr/share/man/$p.gz is not a gzip file without name and time"
    status=1
  fi
done
# The units and the examples start the program where the package has it.
for e in ax25d.conf inetd.conf teldanode@.service; do
  if ! grep -q '/usr/bin/teldanode ' "$work/root/usr/share/doc/teldautils/examples/node/$e"; then
    echo "examples/node/$e does not start /usr/bin/teldanode"
    status=1
  fi
done
exit $status
