#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Follows a Windows ZIP's README.txt as a sysop does, under Wine in a fresh
# prefix: every command of the read-me (its lines indented by five blanks)
# is run as written, in order, in cmd.exe, with the ZIP unpacked into
# C:\TELDA after the first one (the read-me's step 1); a command that
# fails fails the check. Wine then refuses the date that KALENDO is given
# as long as it runs as an unprivileged user: as root (who may set the
# machine's clock through Wine) the whole of it runs as nobody.
#   tools/follow_windows_readme.sh build/windows-x64/teldautils-1.0.0-win64.zip
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 <package>.zip" >&2
  exit 2
fi
zip=$(realpath "$1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q -p "$zip" "$(basename "$zip" .zip)/README.txt" | tr -d '\r' | sed -n 's/^     \([^ ].*\)$/\1/p' >"$work/commands"
if [ ! -s "$work/commands" ]; then
  echo "$zip: README.txt gives no command"
  exit 1
fi
chmod -R a+rX "$work"
cp "$zip" "$work/package.zip"

run=(bash)
if [ "$(id -u)" = 0 ]; then
  chown -R nobody:nogroup "$work"
  run=(setpriv --reuid=nobody --regid=nogroup --clear-groups --bounding-set=-sys_time --inh-caps=-sys_time
       env HOME="$work" bash)
fi
"${run[@]}" -s "$work" <<'SCRIPT'
set -euo pipefail
work=$1
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
drive_c=$WINEPREFIX/drive_c
cwd='C:\'
first=1
while IFS= read -r command; do
  echo "> $command"
  status=0
  output=$(wine cmd /c "cd /d $cwd && $command" </dev/null 2>&1) || status=$?
  printf '%s\n' "$output" | tr -d '\r' | sed 's/^/  /'
  # chcp sets the console window's code page: Wine, whose programs here
  # have no console, answers "Invalid code page" to every one.
  if [ $status -ne 0 ] && [[ $command =~ ^chcp\ [0-9]+$ ]] && grep -q 'Invalid code page' <<<"$output"; then
    status=0
  fi
  if [ $status -ne 0 ]; then
    echo "the read-me's command failed (exit status $status): $command"
    exit 1
  fi
  case $command in
    "cd /d "*) cwd=${command#cd /d } ;;
    *KALENDO.EXE*/*)
      # Refused: the date shown after it is the date before it.
      before=$(printf '%s\n' "$output" | tr -d '\r' | sed -n "s/^Today's date is: //p")
      after=$(printf '%s\n' "$output" | tr -d '\r' | sed -n "s/^Today's date is now: //p")
      if [ -z "$before" ] || [ "$before" != "$after" ]; then
        echo "KALENDO's date was not refused under Wine: $command"
        exit 1
      fi
      ;;
  esac
  if [ $first = 1 ]; then
    # Step 1: the ZIP unpacked into the folder that the first command made.
    first=0
    unzip -q "$work/package.zip" -d "$drive_c/TELDA"
  fi
done <"$work/commands"
# What the steps were to make.
for made in TELDA/UTILS/NOVAL.EXE NOVAL/NOVAL24.CFG NOVAL/NOVAL.TXT; do
  if ! ls "$drive_c/$made" >/dev/null 2>&1 && ! ls "$drive_c/${made%/*}/$(basename "$made" | tr 'A-Z' 'a-z')" >/dev/null 2>&1; then
    echo "the read-me's steps did not make C:\\${made//\//\\}"
    exit 1
  fi
done
SCRIPT
echo "$zip: every command of README.txt ran as written ($(wc -l <"$work/commands") commands)"
