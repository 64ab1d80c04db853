#!/usr/bin/env bash
# Times our tokenizer and the reference library (npm "tokenizers") on the same tokenizer.json and
# texts, one right after the other. Usage: bench/tokenizer-compare.sh [build dir] [npm dir]
set -euo pipefail
build=${1:-build-bench}
npm_dir=${2:-$build/npm}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
LV_BENCH_TOKENIZER_DIR=$folder "$build/bench/bench_TokenizerEncoding" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
NODE_PATH=$npm_dir/node_modules node "$(dirname "$0")/tokenizer-peer.cjs" "$folder" 9
