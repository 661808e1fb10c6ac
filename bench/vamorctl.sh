#!/usr/bin/env bash
# libvamorctl: command round trips over the pipe as a share of the raw socket rate, and
# the CPU time of a one-second wait on the serial line. $1 is the release build directory.
set -euo pipefail
"$1/bench/vamorctl_bench"
