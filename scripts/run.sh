#!/usr/bin/env bash
# run.sh - set everything up and start vemonet on its default: the terminal
# as its screen and the sandbox network.  Arguments go to vemonet.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >&2
exec build/bin/vemonet "$@"
