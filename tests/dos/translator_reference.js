// The reference for the translator's differential test: runs FillResults of
// the WebAssembly module in node's own engine and compares its results with
// those the translated .COM wrote under DOS:
//   node translator_reference.js MODULE.wasm RESULTS.BIN
// Exit status 0 when they are equal byte for byte, 1 (naming the first
// difference) when not.
"use strict";
const fs = require("fs");

const [modulePath, resultsPath] = process.argv.slice(2);
const imports = new Proxy({}, {
  get: (_, name) => () => { throw new Error("the reference calls no platform: " + String(name)); },
});
const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(modulePath)),
                                          { env: imports });
const { FillResults, ResultsAddress, ResultsSize, memory } = instance.exports;
FillResults();
const expected = new Uint8Array(memory.buffer, ResultsAddress(), ResultsSize());
const actual = new Uint8Array(fs.readFileSync(resultsPath));
// The record's parts, in the order of struct Results.
const parts = [["palette", 768], ["horizontal profiles", 16 * 320], ["vertical profiles", 16 * 200],
               ["sines", 4 * 1560], ["cosines", 4 * 1560], ["pixel sums", 2 * 256],
               ["arithmetic", 4 * 12 * 12 * 12]];
if (actual.length != expected.length) {
  console.error(`translator_reference: ${actual.length} bytes, expected ${expected.length}`);
  process.exit(1);
}
let start = 0, differences = 0;
for (const [name, size] of parts) {
  for (let i = start; i < start + size; ++i) {
    if (actual[i] != expected[i]) {
      if (differences++ == 0) {
        console.error(`translator_reference: ${name} differ first at byte ${i - start}: ` +
                      `${actual[i]}, the reference gives ${expected[i]}`);
      }
    }
  }
  start += size;
}
if (differences) {
  console.error(`translator_reference: ${differences} bytes differ`);
  process.exit(1);
}
console.log(`translator_reference: all ${expected.length} bytes equal`);
