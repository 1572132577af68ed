// The speed of MORVIK.COM in DOSBox-X (npm "emulators", under node) on one
// processor at fixed cycles, read from the emulated VGA's frames, which come
// 70.086 times a second of emulated time:
//   node dosbox_x_speed.js MORVIK.COM CPUTYPE CYCLES [STEP_SECONDS]
// Prints one line: "whole S steps R", S the emulated seconds from the first
// frame of the 320x200 mode to the first palette step (the program steps
// only once the picture is whole), R the palette steps a second over the
// STEP_SECONDS (5) after it. A step is a frame in which a third or more of a
// grid of sample pixels change colour; while the picture is drawn, a frame
// changes far fewer. Measures only.
"use strict";
const fs = require("fs");
const path = require("path");

const [comPath, cpu, cycles, stepSecondsText] = process.argv.slice(2);
const kFramesPerSecond = 70.086;
const stepSeconds = Number(stepSecondsText || 5);
const kTimeoutMs = 180000;

function Fail(message) {
  console.error("dosbox_x_speed: " + message);
  process.exit(1);
}

async function Main() {
  const packageDir = path.dirname(require.resolve("emulators"));
  require("emulators");
  const emulators = globalThis.emulators;
  emulators.pathPrefix = packageDir + "/";
  const conf = `[cpu]\ncputype=${cpu}\nfpu=${cpu == "386" || cpu == "286" || cpu == "8086" ||
                                        cpu == "80186" ? "false" : "true"}\n` +
               `cycles=fixed ${cycles}\n[autoexec]\nmount c .\nc:\nMORVIK\n`;
  const files = [
    { path: "MORVIK.COM", contents: new Uint8Array(fs.readFileSync(comPath)) },
    { path: ".jsdos/dosbox.conf", contents: new TextEncoder().encode(conf) },
  ];
  const ci = await emulators.dosboxXNode(files);
  let frames = 0, previous = null, whole = null, steps = 0, done = false;
  const samples = [];
  for (let y = 5; y < 400; y += 20) for (let x = 7; x < 640; x += 20) samples.push(y * 640 + x);
  const finished = new Promise((resolve) => {
    ci.events().onFrame((rgb, rgba) => {
      if (done || ci.width() != 640 || ci.height() != 400) return;
      const pixels = rgb || rgba, stride = rgb ? 3 : 4;
      const now = samples.map((at) => pixels[at * stride] << 16 | pixels[at * stride + 1] << 8 |
                                      pixels[at * stride + 2]);
      ++frames;
      if (previous) {
        const changed = now.filter((colour, i) => colour != previous[i]).length;
        if (3 * changed >= samples.length) {
          if (whole === null) whole = frames;
          ++steps;
        }
      }
      previous = now;
      if (whole !== null && frames - whole >= stepSeconds * kFramesPerSecond) {
        done = true;
        resolve();
      }
    });
  });
  const timer = setTimeout(() => Fail("no whole picture and steps in time"), kTimeoutMs);
  await finished;
  clearTimeout(timer);
  const span = (frames - whole) / kFramesPerSecond;
  console.log(`whole ${(whole / kFramesPerSecond).toFixed(2)} steps ${((steps - 1) / span).toFixed(1)}`);
  await ci.exit();
  process.exit(0);
}

Main().catch((error) => Fail(String(error)));
