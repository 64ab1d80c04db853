#!/usr/bin/env bash
# Fuzzes the chat-template reader and renderer under AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of its own (only the fuzzer is built there).
#   scripts/dev/fuzz-chat-template.sh [SECONDS] [RANDOM_SEED] [JOBS]
# Seeds: tests/core/llm/fuzz/seeds, the template cases of the tests and the published templates
# among the recorded fixtures.
# Findings land in the build folder's fuzz-findings/; replay one with
#   build-fuzz/tests/core/llm/fuzz_chat_template --replay FILE
set -euo pipefail
LV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
LV_FUZZ_BUILD="${LV_FUZZ_BUILD:-$LV_ROOT/build-fuzz}"
LV_SHARED_DIR="${LV_SHARED_DIR:-$LV_ROOT/../shared}"
seconds="${1:-300}"
seed="${2:-1}"
jobs="${3:-1}"

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$LV_ROOT" -B "$LV_FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_BUILD_APP=OFF \
  -DLV_BUILD_TESTS=ON -DLV_BUILD_FUZZ=ON -DLV_UNITY_BUILD=OFF -DLV_SHARED_DIR="$LV_SHARED_DIR" \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
nice -n 10 cmake --build "$LV_FUZZ_BUILD" -j4 --target fuzz_chat_template

seeds=("$LV_ROOT"/tests/core/llm/fuzz/seeds/*.jinja "$LV_ROOT"/tests/core/llm/templates/cases.json)
shopt -s nullglob
seeds+=("$LV_SHARED_DIR"/fixtures/chat-templates/*.jinja)
findings="$LV_FUZZ_BUILD/fuzz-findings"
# A sanitizer report ends the process; an allocation past 2 GB is one too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:hard_rss_limit_mb=2048:max_allocation_size_mb=1024:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
pids=()
for ((job = 0; job < jobs; ++job)); do
  mkdir -p "$findings/$job"
  nice -n 10 "$LV_FUZZ_BUILD/tests/core/llm/fuzz_chat_template" "$seconds" "$((seed + job))" "$findings/$job" "${seeds[@]}" \
    >"$findings/$job/log.txt" 2>&1 &
  pids+=("$!")
done
for ((job = 0; job < jobs; ++job)); do
  if ! wait "${pids[$job]}"; then
    status=1
    echo "job $job found something: $findings/$job (log.txt; current.jinja is the input of a crash)"
  fi
  tail -n 1 "$findings/$job/log.txt"
done
exit "$status"
