#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, headless (scripts/wine-env.sh).
# Exits with the program's status (non-zero when it crashed).
#   scripts/wine-run.sh BUILD_DIR PROGRAM.exe [ARGS…]
set -euo pipefail
. "$(dirname "$0")/wine-env.sh" "$1"
shift
wine "$@"
