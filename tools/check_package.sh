#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what is shipped: the five programs and teldanode, executable (and
# with teldanode the tool that makes its try-out's sample host); the
# manual pages, gzipped with no name and no time in the header; the
# lister's two examples; the node's examples, which start the program where
# it is installed, and its systemd units; nothing else.
#
#   check_package.sh --install CMAKE BUILD BINDIR MANDIR DOCDIR UNITDIR
#       installs a build tree (prefix /usr, into a temporary folder) and
#       checks it, the folders as the build was configured (GNUInstallDirs,
#       TELDA_SYSTEMD_UNIT_DIR); UNITDIR "-" where the node is not built
#   check_package.sh DEB
#       checks a package made by dpkg-buildpackage: the same files in /usr
#       (the units in /lib/systemd/system), with the package's copyright,
#       changelog and lintian overrides, the node's system user
#       (sysusers.d) and its configuration, a conffile that teldanode
#       refuses until host_dir is set, the maintainer scripts' handling of
#       the socket, and lintian's verdict (no error, no warning) where
#       lintian is installed
#   check_package.sh --build
#       makes the package of this source tree with `dpkg-buildpackage -b`
#       in a temporary copy, then checks it as above, and the build's
#       .changes with lintian
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A folder of GNUInstallDirs is relative to the prefix unless absolute.
under_prefix() {
  case $1 in
    /*) echo ".$1" ;;
    *) echo "./usr/$1" ;;
  esac
}

# check_tree ROOT BINDIR MANDIR DOCDIR UNITDIR EXTRA-FILE...
check_tree() {
  local root=$1 bindir mandir docdir unitdir=
  bindir=$(under_prefix "$2")
  mandir=$(under_prefix "$3")
  docdir=$(under_prefix "$4")
  [ "$5" = - ] || unitdir=$(under_prefix "$5")
  shift 5
  local programs=(derarade kalendo noval statrun temax)
  local pages=(man1/derarade.1 man1/kalendo.1 man1/noval.1 man1/statrun.1 man1/temax.1)
  local units=(teldanode.socket teldanode@.service)
  local node_examples=(ax25d.conf inetd.conf node.conf "${units[@]}")
  local tools=()
  if [ -n "$unitdir" ]; then
    programs+=(teldanode)
    pages+=(man1/teldanode.1 man5/node.conf.5)
    tools+=("$(under_prefix lib/teldautils)/make_sample_host")
  fi
  {
    for p in "${programs[@]}"; do echo "$bindir/$p"; done
    for p in "${tools[@]}"; do echo "$p"; done
    echo "$docdir/examples/NOVAL.TXT"
    echo "$docdir/examples/NOVAL24.CFG"
    for p in "${pages[@]}"; do echo "$mandir/$p.gz"; done
    if [ -n "$unitdir" ]; then
      for e in "${node_examples[@]}"; do echo "$docdir/examples/node/$e"; done
      for u in "${units[@]}"; do echo "$unitdir/$u"; done
    fi
    for f in "$@"; do echo "$f"; done
  } | LC_ALL=C sort >"$work/expected"
  (cd "$root" && find . ! -type d) | LC_ALL=C sort >"$work/actual"
  if ! diff -u "$work/expected" "$work/actual"; then
    echo "the shipped files differ from the expected ones (- expected, + found)"
    return 1
  fi

  local status=0 p page flags t0 t1 t2 t3
  for p in "${programs[@]}"; do
    if [ ! -f "$root/$bindir/$p" ] || [ ! -x "$root/$bindir/$p" ]; then
      echo "$bindir/$p is not an executable file"
      status=1
    fi
  done
  for p in "${tools[@]}"; do
    if [ ! -f "$root/$p" ] || [ ! -x "$root/$p" ]; then
      echo "$p is not an executable file"
      status=1
    fi
  done
  for p in "${pages[@]}"; do
    page="$root/$mandir/$p.gz"
    # Bytes 4 to 7 of a gzip header are its time, bit 3 of byte 3 says that
    # a name follows: gzip -n leaves both out.
    read -r flags t0 t1 t2 t3 < <(od -An -tu1 -j3 -N5 "$page")
    if ! gzip -t "$page" || [ $((flags & 8)) -ne 0 ] || [ "$t0$t1$t2$t3" != 0000 ]; then
      echo "$mandir/$p.gz is not a gzip file without name and time"
      status=1
    fi
  done
  # The units and the examples start the program where it is installed.
  if [ -n "$unitdir" ]; then
    local e program=${bindir#.}/teldanode
    for e in "$docdir/examples/node/ax25d.conf" "$docdir/examples/node/inetd.conf" \
             "$docdir/examples/node/teldanode@.service" "$unitdir/teldanode@.service"; do
      if ! grep -q "$program " "$root/$e"; then
        echo "$e does not start $program"
        status=1
      fi
    done
  fi
  return $status
}

# check_deb DEB [CHANGES]
check_deb() {
  local deb=$1
  shift
  if ! command -v dpkg-deb >/dev/null; then
    echo "dpkg-deb is not installed"
    return 1
  fi
  dpkg-deb -x "$deb" "$work/root"
  check_tree "$work/root" bin share/man share/doc/teldautils /lib/systemd/system \
    ./usr/share/doc/teldautils/changelog.gz \
    ./usr/share/doc/teldautils/copyright \
    ./usr/share/lintian/overrides/teldautils \
    ./usr/lib/sysusers.d/teldautils.conf \
    ./etc/teldautils/node.conf
  # The socket's links, whoever made them, go with the purge; a remove
  # stops it.
  dpkg-deb -e "$deb" "$work/control"
  local script
  for script in "postinst:deb-systemd-helper update-state 'teldanode.socket'" \
                "postrm:deb-systemd-helper purge 'teldanode.socket'" \
                "prerm:deb-systemd-invoke stop 'teldanode.socket'"; do
    if ! grep -qF "${script#*:}" "$work/control/${script%%:*}"; then
      echo "the package's ${script%%:*} lacks: ${script#*:}"
      return 1
    fi
  done
  if [ "$(dpkg-deb -f "$deb" Package)" != teldautils ]; then
    echo "the package is not called teldautils"
    return 1
  fi
  if [ "$(dpkg-deb -I "$deb" conffiles)" != /etc/teldautils/node.conf ]; then
    echo "/etc/teldautils/node.conf is not the package's one conffile"
    return 1
  fi
  # Until the sysop has set the host's directory, one line says so (on
  # standard error, a file of its own: were it the same as standard output,
  # the line would go to syslog).
  local config=$work/root/etc/teldautils/node.conf refused
  if "$work/root/usr/bin/teldanode" -c "$config" OK1ABC </dev/null >/dev/null 2>"$work/refused"; then
    echo "teldanode took the shipped configuration as it is"
    return 1
  fi
  refused=$(cat "$work/refused")
  if [ "$refused" != "teldanode: $config: host_dir is not set" ]; then
    echo "teldanode refuses the shipped configuration with: $refused"
    return 1
  fi
  # The programs are linked statically: the package names the sources of
  # the libraries built into them.
  local built_using
  built_using=$(dpkg-deb -f "$deb" Built-Using)
  for source in glibc gcc-; do
    if [[ $built_using != *"$source"* ]]; then
      echo "Built-Using does not name $source: '$built_using'"
      return 1
    fi
  done
  if command -v lintian >/dev/null; then
    # With the build's .changes, when there is one: its checks are of the
    # upload as a whole (the debug symbols' package too).
    lintian --fail-on error,warning "$deb" "$@"
  else
    echo "lintian is not installed: its check is left out"
  fi
}

case ${1:-} in
  --install)
    [ $# -eq 7 ] || { echo "usage: $0 --install CMAKE BUILD BINDIR MANDIR DOCDIR UNITDIR" >&2; exit 2; }
    DESTDIR="$work/root" "$2" --install "$3" --prefix /usr >"$work/install.log" 2>&1 || {
      cat "$work/install.log"
      exit 1
    }
    check_tree "$work/root" "$4" "$5" "$6" "$7"
    ;;
  --build)
    top=$(cd "$(dirname "$0")/.." && pwd)
    # The tracked and new files of the tree as they are, without build folders.
    mkdir "$work/teldautils"
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      xargs -0 cp -P --parents -t "$work/teldautils")
    export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=4}
    if ! (cd "$work/teldautils" && dpkg-buildpackage -b -us -uc) >"$work/build.log" 2>&1; then
      tail -n 80 "$work/build.log"
      echo "dpkg-buildpackage failed"
      exit 1
    fi
    shopt -s nullglob
    packages=("$work"/teldautils_*.deb)
    [ ${#packages[@]} -eq 1 ] || { echo "expected one package, found ${#packages[@]}"; exit 1; }
    check_deb "${packages[0]}" "$work"/teldautils_*.changes
    ;;
  *.deb)
    [ $# -eq 1 ] || { echo "usage: $0 DEB" >&2; exit 2; }
    check_deb "$1"
    ;;
  *)
    echo "usage: $0 --install CMAKE BUILD BINDIR MANDIR DOCDIR UNITDIR | DEB | --build" >&2
    exit 2
    ;;
esac
