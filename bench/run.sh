#!/usr/bin/env bash
# Release build in build-release/, then every benchmark. Figures are ratios to a
# baseline measured in the same run, so they compare across machines.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVAMOR_BENCH=ON -DVAMOR_FRONTEND=OFF >/dev/null
cmake --build build-release -j"$(nproc)"
build-release/bench/codec_bench --benchmark_counters_tabular=true
for script in bench/*.sh; do
  [ "$script" = bench/run.sh ] && continue
  echo "== $script"
  "$script" build-release
done
