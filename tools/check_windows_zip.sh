#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks a Windows ZIP as a sysop unpacks it: every file it must hold is
# there (below its one top folder), each text file ends every line with
# CR LF, each program (every .exe and .dll of the ZIP) names Windows 7
# (6.1) as its oldest system, and every DLL and function that it imports
# is one that Windows 7 SP1 has: one of cmake/windows7-imports.txt.
#   tools/check_windows_zip.sh build/windows-x64/teldautils-1.0.0-win64.zip
set -eu
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 <package>.zip" >&2
  exit 2
fi
zip=$1
top=$(basename "$zip" .zip)

expected="README.txt LICENSE.txt
noval.exe temax.exe derarade.exe kalendo.exe statrun.exe
doc/noval.txt doc/temax.txt doc/derarade.txt doc/kalendo.txt doc/statrun.txt
examples/NOVAL24.CFG examples/NOVAL.TXT"
texts="README.txt LICENSE.txt doc/noval.txt doc/temax.txt doc/derarade.txt doc/kalendo.txt doc/statrun.txt
examples/NOVAL24.CFG examples/NOVAL.TXT"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
echo "$zip:"
unzip -l "$zip"

failed=0
for name in $expected; do
  if [ ! -f "$work/$top/$name" ]; then
    echo "missing: $name"
    failed=1
  fi
done
for name in $texts; do
  file=$work/$top/$name
  [ -f "$file" ] || continue
  # A line whose end is not CR LF: one that lacks the CR, or a last line
  # without its line end.
  if [ ! -s "$file" ]; then
    echo "empty: $name"
    failed=1
  elif LC_ALL=C grep -q "$(printf '[^\r]$')" "$file" || LC_ALL=C grep -q '^$' "$file" ||
       [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" != '\n' ]; then
    echo "not CR LF throughout: $name"
    failed=1
  fi
done
# Every program and library of the ZIP, the five and whatever else it holds.
find "$work/$top" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort >"$work/images"
while IFS= read -r file; do
  program=${file#"$work/$top/"}
  versions=$(objdump -p "$file" | awk '/^Major(OSystem|Subsystem)Version|^Minor(OSystem|Subsystem)Version/ {printf "%s ", $2}')
  if [ "$versions" != "6 1 6 1 " ]; then
    echo "$program does not name Windows 7 (6.1) as its oldest system: $versions"
    failed=1
  fi
done <"$work/images"
floor=$(dirname "$0")/../cmake/windows7-imports.txt
while IFS= read -r file; do
  program=${file#"$work/$top/"}
  # "DLL FUNCTION" for every import, the DLL in capitals.
  objdump -p "$file" |
    awk '/^[ \t]*DLL Name:/ { dll = toupper($3); next }
         dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll, $3 }' >"$work/imports"
  if [ ! -s "$work/imports" ]; then
    echo "$program: no imports found"
    failed=1
    continue
  fi
  beyond=$(grep -v '^#' "$floor" | grep -vxFf - "$work/imports" || true)
  if [ -n "$beyond" ]; then
    echo "$program imports what Windows 7 SP1 is not known to have (not in cmake/windows7-imports.txt):"
    printf '%s\n' "$beyond" | sed 's/^/  /'
    failed=1
  fi
done <"$work/images"
if [ $failed -ne 0 ]; then
  echo "$zip: not as a sysop needs it"
  exit 1
fi
echo "$zip: every file there, every text CR LF, every import one of Windows 7 SP1"
