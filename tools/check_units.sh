#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build tree (prefix /usr, into a temporary folder) and checks
# teldanode's systemd units as installed: systemd-analyze finds them valid
# and the program that they start, and the service's sandbox exposes at
# most 1.0 on systemd's scale of 10 (the examples reach 0.2).
# Exit code 77 (skipped) where systemd-analyze is missing.
#
# Usage: check_units.sh CMAKE BUILD-FOLDER BINDIR UNITDIR
#   (the folders as the build was configured, relative to the prefix unless
#   absolute)
set -euo pipefail
cmake=$1
build=$2
in_root() {
  case $1 in
    /*) echo "$1" ;;
    *) echo "/usr/$1" ;;
  esac
}
program=$(in_root "$3")/teldanode
unitdir=$(in_root "$4")
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! DESTDIR="$work/root" "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  exit 1
fi
# systemd-analyze looks for the program on this machine: the installed one
# stands in for the one the units start. The pages are checked with the
# package.
mkdir "$work/units"
for unit in teldanode.socket teldanode@.service; do
  sed "s|$program |$work/root$program |" "$work/root$unitdir/$unit" >"$work/units/$unit"
done
cp "$work/units/teldanode@.service" "$work/units/teldanode@check.service"
cd "$work/units"
systemd-analyze verify --man=no ./teldanode.socket ./teldanode@.service
if ! systemd-analyze security --offline=yes --threshold=10 --no-pager ./teldanode@check.service >"$work/security" 2>&1; then
  cat "$work/security"
  echo "the service's sandbox exposes more than it should"
  exit 1
fi
