#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo: generates a fresh sample host and runs each built program on it
# as the host does, in the host's directory, with the caller's callsign as
# argument 1, three values of the host's own, then the words that the user
# typed. For each it shows the line the user typed and the answer.
#
# Usage: demo.sh BIN-FOLDER HOST-FOLDER   (the host folder is made anew)
set -euo pipefail
bin=$(realpath "$1")
host=$(realpath -m "$2")

rm -rf "$host"
"$bin/make_sample_host" "$host"

# The host folder is drive C: of the host. The lister's configuration holds
# blank-separated words and its paths have DOS field widths, so a folder
# whose name holds a blank, or is long, is reached through a short link.
drive=$host
if [[ $host = *[!A-Za-z0-9/._-]* || ${#host} -gt 40 ]]; then
  drive=$(mktemp -u /tmp/telda-demo-XXXXXX)
  ln -s "$host" "$drive"
fi

# The host's environment, and nothing else: the drive, the lister's
# directory, the host's time zone (UTC+1, as line 30 of INIT.SRV says).
run_env=(env -i "PATH=/usr/bin:/bin" "TZ=CET-1" "DOSDRIVE_C=$drive" 'NOVAL=C:\NOVAL')
host_values=(1 4 0)  # arguments 2 to 4: the host's own, read by no program
# kalendo sets the clock when it takes a date and may: every kalendo run
# here is made where no process can, whatever it decides. CAP_SYS_TIME
# leaves the bounding and inheritable sets (setpriv, for root), or the run
# gets a user namespace of its own (unshare), whose capabilities do not
# reach the clock; where neither works, no date is given to it.
no_clock=()
if setpriv --bounding-set=-sys_time --inh-caps=-sys_time true 2>/dev/null; then
  no_clock=(setpriv --bounding-set=-sys_time --inh-caps=-sys_time)
elif unshare --user --map-user="$(id -u)" --map-group="$(id -g)" true 2>/dev/null; then
  no_clock=(unshare --user --map-user="$(id -u)" --map-group="$(id -g)")
fi
output=$(mktemp)
trap 'rm -f "$output"; [ "$drive" = "$host" ] || rm -f "$drive"' EXIT
failed=0

# ask PROGRAM DIRECTORY CALLSIGN WORDS...: one request, as the host makes it
ask() {
  local program=$1 dir=$2 callsign=$3
  shift 3
  local typed
  typed=$(echo "$program" | tr a-z A-Z)
  [ $# -eq 0 ] || typed="$typed $*"
  echo
  echo "==== $callsign: $typed"
  local started="$program $callsign ${host_values[*]}"
  [ $# -eq 0 ] || started="$started $*"
  echo "     (in C:\\${dir//\//\\}: $started)"
  local under=()
  if [ "$program" = kalendo ]; then
    if [ ${#no_clock[@]} -eq 0 ] && [ $# -gt 0 ]; then
      echo "(not run: neither setpriv nor unshare can keep it off the clock here)"
      return
    fi
    under=("${no_clock[@]}")
  fi
  local rc=0
  (cd "$drive/$dir" && "${under[@]}" "${run_env[@]}" "$bin/$program" "$callsign" "${host_values[@]}" "$@") >"$output" || rc=$?
  # For the terminal only: code page 437 shown as UTF-8, CR LF as LF.
  if [ "$program" = noval ]; then
    iconv -f CP437 -t UTF-8 "$output" | tr -d '\r'
  else
    tr -d '\r' <"$output"
  fi
  if [ $rc -ne 0 ]; then
    echo "(exit code $rc)"
    failed=1
  fi
}

# section PROGRAM TITLE: true when the program is built
section() {
  echo
  echo "######## $1: $2"
  if [ ! -x "$bin/$1" ]; then
    echo "($1 is not built yet: skipped)"
    return 1
  fi
}

echo "Sample host generated in $host"

if section noval "the catalogue lister (files registered in the last days)"; then
  ask noval TELDA OK1ABC
  ask noval TELDA OK1ABC 3
  ask noval TELDA OK1ABC 30
fi

if section temax "global topics for the LE command"; then
  ask temax TELDA OK1ABC-3
  ask temax TELDA OK1ABC-3 '?'
  ask temax TELDA OK1ABC-3 /OK +RSYS -BAZAR
  ask temax TELDA OK1ABC-3 /vkv vkv contest 'dx*'
  ask temax TELDA OK1ABC-3 /DX
  ask temax TELDA OK1ABC-3 '?OK2XYZ'
  ask temax TELDA OK1ABC-3 '????'
fi

if section derarade "what the user database holds about a callsign"; then
  ask derarade TELDA OK1ABC
  ask derarade TELDA OK1ABC ok2xyz
  ask derarade TELDA OK1ABC OK1DEF
  ask derarade TELDA OK1ABC OK9ZZZ
fi

if section kalendo "shows the date, and sets it (dates that are refused here)"; then
  ask kalendo TELDA OK1SYS
  ask kalendo TELDA OK1SYS 31/04/95
  ask kalendo TELDA OK1SYS 12/25/94
fi

if section statrun "starts the host's statistics program FLEX\\STAT.EXE"; then
  ask statrun TELDA OK1ABC
  echo "     (and where there is no FLEX\\STAT.EXE:)"
  ask statrun NOVAL OK1ABC
fi

echo
if [ $failed -ne 0 ]; then
  echo "A program ended with an exit code other than 0."
  exit 1
fi
echo "Done."
