// The reference tokenizer library (npm "tokenizers") on the files bench_TokenizerEncoding wrote:
// the same tokenizer.json and texts. Prints the median encode time and whether its ids equal ours.
// Usage: NODE_PATH=<npm dir>/node_modules node bench/tokenizer-peer.cjs <folder> [runs]
'use strict';
const fs = require('fs');
const path = require('path');
const { Tokenizer } = require('tokenizers');

async function main() {
  const folder = process.argv[2];
  const runs = Number(process.argv[3] || 9);
  const tokenizer = Tokenizer.fromFile(path.join(folder, 'tokenizer.json'));
  for (const name of ['mixed', 'one-script']) {
    const text = fs.readFileSync(path.join(folder, `${name}.txt`), 'utf8');
    const ours = JSON.parse(fs.readFileSync(path.join(folder, `${name}.ids.json`), 'utf8'));
    const times = [];
    let ids = [];
    for (let i = 0; i < runs + 1; ++i) {
      const start = process.hrtime.bigint();
      const encoding = await tokenizer.encode(text, null, { addSpecialTokens: false });
      const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
      ids = encoding.getIds();
      if (i > 0) times.push(elapsed);  // the first run warms the library's caches
    }
    times.sort((a, b) => a - b);
    const median = times[Math.floor(times.length / 2)];
    const same = ids.length === ours.length && ids.every((id, k) => id === ours[k]);
    console.log(`${name}: ${Buffer.byteLength(text)} bytes, ${ids.length} tokens, median ${median.toFixed(2)} ms ` +
                `(${(ids.length / median * 1000 / 1e6).toFixed(2)} M tokens/s), ids ${same ? 'equal ours' : 'DIFFER from ours'}`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
