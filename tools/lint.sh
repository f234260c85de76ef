#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project's lint, as CI runs it; exits 1 on any finding.
#  - clang-tidy with .clang-tidy over the project's sources as they are
#    built for Linux (with the tests, benchmarks and fuzz targets) and, where
#    mingw-w64 is installed, for Windows; each from the compile database of a
#    configure of its own in build/lint/ (nothing is built).
#  - clang-format with .clang-format over every tracked .cpp, .h and .c.
# Needs clang, clang-tidy and clang-format (14 on Debian 12), and what a
# configure needs (cmake, ninja-build, libgtest-dev).
#
# Usage: lint.sh [tidy|format]   one of the two (both by default)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 1
what=${1:-all}
out=build/lint
failed=0

# run_tidy NAME CLANG-TIDY-ARGS... -- CMAKE-ARGS...
run_tidy() {
  local name=$1 tidy_args=() dir="$out/$1"
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do tidy_args+=("$1"); shift; done
  shift
  if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=ON "$@" >"$dir.log" 2>&1; then
    cat "$dir.log"
    echo "lint: the $name configure failed"
    failed=1
    return
  fi
  # Only the tree's own sources: generated files (and GoogleTest's sources
  # in a cross build) are in the build folder or outside the tree.
  run-clang-tidy -quiet -p "$dir" "${tidy_args[@]}" "^$top/(?!build/)" 2>&1 |
    sed 's/\x1b\[[0-9;]*m//g' | grep -v '^[0-9]* warnings\( and [0-9]* errors\)\? generated\.$'
  if [ "${PIPESTATUS[0]}" -ne 0 ]; then
    echo "lint: clang-tidy found the above in the $name build"
    failed=1
  else
    echo "lint: clang-tidy, $name build: no finding"
  fi
}

if [ "$what" = all ] || [ "$what" = tidy ]; then
  mkdir -p "$out"
  run_tidy linux -- -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTELDA_FUZZ=ON
  # The Windows files, parsed by clang for the mingw-w64 target with the
  # cross compiler's C++ library and Windows headers (not its own compiler
  # headers: clang brings its own).
  mingw=x86_64-w64-mingw32-g++-posix
  if command -v "$mingw" >/dev/null; then
    windows_args=(-extra-arg-before=--target=x86_64-w64-mingw32)
    while read -r dir; do
      windows_args+=("-extra-arg-before=-isystem$(realpath "$dir")")
    done < <("$mingw" -E -x c++ -v - </dev/null 2>&1 |
             sed -n '/^#include <...> search starts here:/,/^End of search list\./p' |
             grep '^ .*/c++' | sed 's/^ *//'
             echo /usr/x86_64-w64-mingw32/include)
    run_tidy windows "${windows_args[@]}" -- -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
  else
    echo "lint: $mingw is missing: the Windows files are not checked by clang-tidy"
  fi
  # The benchmark's reference programs are in no compile database: bench/run
  # compiles them itself, with gcc -O2 and nothing else.
  references=()
  while IFS= read -r file; do
    grep -qF "\"$top/$file\"" "$out/linux/compile_commands.json" || references+=("$file")
  done < <(git ls-files -- 'bench/*.c')
  if [ ${#references[@]} -gt 0 ]; then
    clang-tidy -quiet "${references[@]}" -- -O2 2>&1 |
      sed 's/\x1b\[[0-9;]*m//g' | grep -v '^[0-9]* warnings\( and [0-9]* errors\)\? generated\.$'
    if [ "${PIPESTATUS[0]}" -ne 0 ]; then
      echo "lint: clang-tidy found the above in the benchmark's references"
      failed=1
    else
      echo "lint: clang-tidy, the benchmark's references: no finding"
    fi
  fi
fi

if [ "$what" = all ] || [ "$what" = format ]; then
  unformatted=()
  while IFS= read -r -d '' file; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
  done < <(git ls-files -z -- '*.cpp' '*.h' '*.c')
  if [ ${#unformatted[@]} -gt 0 ]; then
    printf '%s\n' "${unformatted[@]}"
    echo "lint: ${#unformatted[@]} files above are not as .clang-format lays them out (clang-format -i FILE)"
    failed=1
  else
    echo "lint: clang-format: every file as .clang-format lays it out"
  fi
fi
exit $failed
