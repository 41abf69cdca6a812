#!/usr/bin/env bash
# Builds a receive-side fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in a temporary folder and runs it for a bounded time over its
# committed corpus.   run-fuzz.sh [TARGET] [SECONDS]
#   check_block    the receive checks of a block (FuzzCheckBlock.cpp, corpus/), the default
#   decode_packet  the packet decoder (FuzzDecodePacket.cpp, decoder-corpus/)
# Exit 77 (skipped) when clang or its fuzzer runtime (Debian: libclang-rt-14-dev) is missing.
set -euo pipefail
target=check_block
case "${1:-}" in
  check_block | decode_packet) target=$1; shift ;;
esac
seconds=${1:-30}
# A crashing input is kept where the script was started (the build folder under ctest).
artifacts=$(pwd)
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
codec="$src/center/codec"
common="$src/common"

case "$target" in
  check_block)
    sources=("$here/FuzzCheckBlock.cpp" "$codec/Hj212.cpp" "$codec/ReceiveCheck.cpp" "$codec/StationText.cpp"
      "$common/VisibleText.cpp" "$common/TextScan.cpp")
    corpus="$here/corpus"
    ;;
  decode_packet)
    sources=("$here/FuzzDecodePacket.cpp" "$codec/PacketDecoder.cpp")
    corpus="$here/decoder-corpus"
    ;;
esac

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
  -I"$codec" -I"$common" $(pkg-config --cflags Qt6Core) \
  "${sources[@]}" \
  $(pkg-config --libs Qt6Core) -o "$work/fuzz_$target"

# New inputs go to a scratch folder; the committed corpus is only read.
mkdir "$work/found"
cd "$work"
"./fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
  -artifact_prefix="$artifacts/$target-" -print_final_stats=1 "$work/found" "$corpus"
