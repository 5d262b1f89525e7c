#!/usr/bin/env bash
# Fuzzes the command argument reader for a while (default 60 s) with clang's
# libFuzzer and AddressSanitizer (clang 14 cannot build coroutines under
# UndefinedBehaviorSanitizer). Not part of the test command.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
out="$root/build/fuzz"
mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address \
  -I"$root/commands/include" -I"$root/platform/include" \
  "$here/argument_reader_fuzz.cpp" "$root"/commands/src/{value_reader,runtime,command_table}.cpp \
  "$root"/platform/src/{paths,process,text}.cpp -lpthread -o "$out/argument_reader_fuzz"
printf '{"port":"COM3","baudRate":9600}' > "$out/corpus/seed.json"
"$out/argument_reader_fuzz" -max_total_time="${1:-60}" "$out/corpus"
