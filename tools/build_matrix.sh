#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures, builds and tests the project the ways a builder may: every
# CMAKE_BUILD_TYPE (and none), g++ and clang++, Ninja and Makefiles, tests
# on and off, and with Debian's flags as dpkg-buildflags gives them (CPPFLAGS
# added to CXXFLAGS, as dh does for CMake). Prints one line per build and a
# summary; exits 1 when any fails. Each build is in MATRIX_DIR/<name> (by
# default build/matrix), its log in MATRIX_DIR/<name>.log; a build that
# passes is removed.
#
# Usage: build_matrix.sh [PATTERN...]   only the builds whose name matches a
#                                       shell pattern (e.g. 'debian-*')
# JOBS (default 4) is the build's parallelism; WERROR=OFF leaves warnings
# as warnings (the default fails on any warning of the project's code).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-4}
werror=${WERROR:-ON}
out=${MATRIX_DIR:-$top/build/matrix}
mkdir -p "$out"

names=()
declare -A compiler generator build_type testing debian_flags
add() {  # add NAME CXX GENERATOR BUILD-TYPE TESTING DEBIAN-FLAGS
  names+=("$1")
  compiler[$1]=$2 generator[$1]=$3 build_type[$1]=$4 testing[$1]=$5 debian_flags[$1]=$6
}
for cxx in g++ clang++; do
  for gen in Ninja "Unix Makefiles"; do
    short=$([ "$gen" = Ninja ] && echo ninja || echo make)
    for type in Debug Release RelWithDebInfo MinSizeRel ""; do
      for tests in ON OFF; do
        add "$cxx-$short-${type:-none}-tests$tests" "$cxx" "$gen" "$type" "$tests" no
      done
    done
  done
  add "debian-$cxx-ninja-none-testsON" "$cxx" Ninja "" ON yes
  add "debian-$cxx-make-none-testsON" "$cxx" "Unix Makefiles" "" ON yes
  add "debian-$cxx-ninja-Release-testsON" "$cxx" Ninja Release ON yes
  add "debian-$cxx-ninja-none-testsOFF" "$cxx" Ninja "" OFF yes
done

selected() {
  [ $# -eq 1 ] && return 0
  local name=$1 pattern
  shift
  for pattern in "$@"; do
    # shellcheck disable=SC2053
    [[ $name == $pattern ]] && return 0
  done
  return 1
}

# run_one NAME: configure, build, test; output in the log.
run_one() {
  local name=$1 dir="$out/$1" cc
  cc=$([ "${compiler[$name]}" = g++ ] && echo gcc || echo clang)
  rm -rf "$dir"
  (
    set -e
    unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
    if [ "${debian_flags[$name]}" = yes ]; then
      eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
      export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
      echo "CXXFLAGS=$CXXFLAGS"
      echo "LDFLAGS=$LDFLAGS"
    fi
    cmake -S "$top" -B "$dir" -G "${generator[$name]}" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="${compiler[$name]}" \
      -DCMAKE_BUILD_TYPE="${build_type[$name]}" -DBUILD_TESTING="${testing[$name]}" \
      -DTELDA_WERROR="$werror"
    cmake --build "$dir" --parallel "$jobs"
    (cd "$dir" && ctest --output-on-failure --parallel "$jobs" --timeout 300)
  ) >"$out/$name.log" 2>&1
}

failed=0 passed=0
for name in "${names[@]}"; do
  selected "$name" "$@" || continue
  start=$(date +%s)
  if run_one "$name"; then
    result=ok
    passed=$((passed + 1))
    rm -rf "${out:?}/$name"
  else
    result=FAILED
    failed=$((failed + 1))
  fi
  printf '%-40s %-6s %4ds\n' "$name" "$result" $(($(date +%s) - start))
  [ $result = ok ] || tail -n 40 "$out/$name.log"
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
