// MORVIK.COM's speed in DOSBox-X (the npm package "emulators", under node),
// on one processor (8086, 286, 386, ...; no FPU) at a fixed number of cycles:
//   node dos_speed.js MORVIK.COM CPUTYPE CYCLES OUT_DIR
// Prints "picture S first T1 second T2": the emulated seconds from the switch
// to the 320x200 mode to the first palette step (the whole picture drawn),
// and the emulated times of two frames, 0.25 s and 2.75 s after it, written
// to OUT_DIR/first.rgb and second.rgb (8-bit RGB, 640x400). How many palette
// steps lie between them is for the frames' colours to tell: DOSBox-X hands
// over fewer frames than the VGA shows (about 50 a second), so counting them
// cannot. Emulated time is the count of sound samples DOSBox-X has mixed,
// which follows its clock, not the host's.
// Exit status: 0, or 1 with a message when the frames did not come in time.
"use strict";
const fs = require("fs");
const path = require("path");

const [programPath, cpu, cycles, outDir] = process.argv.slice(2);
const kFirstAfter = 0.25, kSecondAfter = 2.75;
const kTimeoutMs = 300000;

function Fail(message) {
  console.error("dos_speed: " + message);
  process.exit(1);
}

// The share of sampled pixels that differ between two frames.
function ChangedShare(a, b) {
  let changed = 0, sampled = 0;
  for (let i = 0; i < a.length; i += 3 * 97) {
    ++sampled;
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++changed;
  }
  return changed / sampled;
}

async function Main() {
  const packageDir = path.dirname(require.resolve("emulators"));
  require("emulators");  // defines globalThis.emulators
  const emulators = globalThis.emulators;
  emulators.pathPrefix = packageDir + "/";
  const conf = [
    "[dosbox]", "machine=svga_s3", "[cpu]", "core=normal", `cputype=${cpu}`, "fpu=false",
    `cycles=fixed ${cycles}`, "[autoexec]", "mount c .", "c:", "MORVIK", ""
  ].join("\n");
  const files = [
    { path: "MORVIK.COM", contents: new Uint8Array(fs.readFileSync(programPath)) },
    { path: ".jsdos/dosbox.conf", contents: new TextEncoder().encode(conf) },
  ];
  const ci = await emulators.dosboxXNode(files);
  let samples = 0;
  ci.events().onSoundPush((pushed) => { samples += pushed.length; });
  const emulatedSeconds = () => samples / ci.soundFrequency();
  let previous = null, modeAt = null, pictureAt = null, firstAt = null, secondAt = null;
  ci.events().onFrame((rgb, rgba) => {
    const frame = rgb || rgba;
    if (secondAt !== null || ci.width() != 640 || ci.height() != 400) return;
    const now = emulatedSeconds();
    if (modeAt === null) modeAt = now;
    // While drawing, a frame changes where the picture grew; a palette step
    // changes nearly every pixel at once.
    if (pictureAt === null) {
      if (previous && previous.length == frame.length && ChangedShare(previous, frame) > 0.5) {
        pictureAt = now;
      }
      previous = frame.slice();
    } else if (firstAt === null && now >= pictureAt + kFirstAfter) {
      firstAt = now;
      fs.writeFileSync(path.join(outDir, "first.rgb"), frame);
    } else if (firstAt !== null && now >= pictureAt + kSecondAfter) {
      secondAt = now;
      fs.writeFileSync(path.join(outDir, "second.rgb"), frame);
    }
  });
  const started = Date.now();
  while (secondAt === null) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    if (Date.now() - started > kTimeoutMs) Fail("the picture and its two frames did not come in time");
  }
  const seconds = (at) => (at - modeAt).toFixed(3);
  console.log(`picture ${seconds(pictureAt)} first ${seconds(firstAt)} second ${seconds(secondAt)}`);
  await ci.exit();
  process.exit(0);
}

Main().catch((error) => Fail(String(error)));
