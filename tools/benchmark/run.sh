#!/usr/bin/env bash
# Builds the centre's service mode and center_benchmark, then runs the benchmark.
#   tools/benchmark/run.sh                 all parts with the full numbers (several minutes;
#                                          part d first writes 10 million rows, ~2 GB)
#   tools/benchmark/run.sh --quick         small numbers, about a minute
#   tools/benchmark/run.sh --parts b       one part; see --help for every option
# BUILD_DIR chooses the build folder (default: build), JOBS the parallel build jobs (2).
# Everything runs on 127.0.0.1; the databases live in a temporary folder (--keep keeps it).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja
fi
targets=center_benchmark
for t in monitor_center tarvel_service_main; do
  if ninja -C "$build" -t targets all | grep -q "^$t:"; then
    targets="$targets $t"
  fi
done
ninja -C "$build" -j"${JOBS:-2}" $targets
# 10,000 stations need as many sockets on each side.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
exec "$build/bin/center_benchmark" "$@"
