#!/usr/bin/env bash
# Builds the receive-side fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in a temporary folder and runs it for a bounded time over the
# committed corpus.   run-fuzz.sh [SECONDS]
# Exit 77 (skipped) when clang or its fuzzer runtime (Debian: libclang-rt-14-dev) is missing.
set -euo pipefail
seconds=${1:-30}
# A crashing input is kept where the script was started (the build folder under ctest).
artifacts=$(pwd)
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)

cxx=""
for c in clang++ clang++-14; do
  if command -v "$c" >/dev/null 2>&1; then cxx=$c; break; fi
done
[ -n "$cxx" ] || { echo "clang++ not found: fuzzing skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' |
    "$cxx" -x c++ -fsanitize=fuzzer - -o "$work/probe" >/dev/null 2>&1; then
  echo "clang's fuzzer runtime is missing (libclang-rt-14-dev): fuzzing skipped"
  exit 77
fi

# shellcheck disable=SC2046
"$cxx" -std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/center/codec" -I"$src/center/protocol" -I"$src/center/core" $(pkg-config --cflags Qt6Core) \
  "$here/FuzzCheckBlock.cpp" "$here/StatusStub.cpp" \
  "$src/center/codec/Hj212.cpp" "$src/center/protocol/ReceiveCheck.cpp" \
  $(pkg-config --libs Qt6Core) -o "$work/fuzz_check_block"

# New inputs go to a scratch folder; the committed corpus is only read.
mkdir "$work/found"
cd "$work"
./fuzz_check_block -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$work/found" "$here/corpus"
