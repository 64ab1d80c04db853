#!/usr/bin/env bash
# Times our tokenizer and the reference library (npm "tokenizers") on the same tokenizer.json and
# texts, one right after the other. Usage: bench/tokenizer-compare.sh [build dir] [npm dir]
# The reference library is only a benchmark peer, so it is installed here on first use rather
# than with the build's assets.
set -euo pipefail
build=${1:-build-bench}
npm_dir=${2:-$build/npm-bench}
if [ ! -d "$npm_dir/node_modules/tokenizers" ]; then
  mkdir -p "$npm_dir"
  npm install --prefix "$npm_dir" --no-audit --no-fund tokenizers@0.23.2
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
LV_BENCH_TOKENIZER_DIR=$folder "$build/bench/bench_TokenizerEncoding" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
NODE_PATH=$npm_dir/node_modules node "$(dirname "$0")/tokenizer-peer.cjs" "$folder" 9
