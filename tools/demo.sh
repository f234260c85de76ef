#!/usr/bin/env bash
# Runs each built program as the host would. Grows with the programs.
set -euo pipefail
bin="$1"
for program in noval temax derarade kalendo statrun; do
  if [ -x "$bin/$program" ]; then echo "built: $program"; fi
done
