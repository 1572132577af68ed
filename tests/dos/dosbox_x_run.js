// Runs DOS programs in DOSBox-X (WebAssembly, the npm package "emulators"),
// headless under node:
//   node dosbox_x_run.js DIR CONF [KEY_AFTER_FRAMES]
// DIR's files make drive C:, CONF is a dosbox.conf whose [autoexec] mounts
// "." as C: and runs them; it must end by writing DONE.TXT. With
// KEY_AFTER_FRAMES, a space is typed every that many frames of the 320x200
// mode (shown as 640x400; one program may follow another in it without a
// frame between), and the last frame before the first key goes to
// DIR/picture.rgb (8-bit RGB). Frames, unlike the host's clock, keep the emulated machine's
// pace. When DONE.TXT appears, every file of C: is copied back into DIR, and
// the last frame of the 320x200 mode goes to DIR/final.rgb.
// Exit status: 0, or 1 with a message when the run does not end in time
// (60 s, or DOSBOX_X_TIMEOUT_SECONDS).
"use strict";
const fs = require("fs");
const path = require("path");

const [dir, confPath, keyAfterFrames] = process.argv.slice(2);
const kTimeoutMs = 1000 * Number(process.env.DOSBOX_X_TIMEOUT_SECONDS || 60);
const kSpace = 32;

function Fail(message) {
  console.error("dosbox_x_run: " + message);
  process.exit(1);
}

async function Main() {
  const packageDir = path.dirname(require.resolve("emulators"));
  require("emulators");  // defines globalThis.emulators
  const emulators = globalThis.emulators;
  emulators.pathPrefix = packageDir + "/";
  const files = fs.readdirSync(dir).map((name) => ({
    path: name,
    contents: new Uint8Array(fs.readFileSync(path.join(dir, name))),
  }));
  files.push({ path: ".jsdos/dosbox.conf", contents: new Uint8Array(fs.readFileSync(confPath)) });
  const ci = await emulators.dosboxXNode(files);
  let graphicsFrames = 0, keysTyped = 0, lastFrame = null;
  ci.events().onFrame((rgb, rgba) => {
    if (ci.width() != 640 || ci.height() != 400) {
      graphicsFrames = 0;
      return;
    }
    lastFrame = Buffer.from(rgb || rgba);
    if (keyAfterFrames === undefined || ++graphicsFrames % Number(keyAfterFrames) != 0) return;
    if (keysTyped++ == 0) fs.writeFileSync(path.join(dir, "picture.rgb"), rgb || rgba);
    ci.simulateKeyPress(kSpace);
  });
  const started = Date.now();
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    if (Date.now() - started > kTimeoutMs) Fail("the run did not end in time");
    const tree = await ci.fsTree();
    if (tree.nodes.some((node) => node.name == "DONE.TXT")) break;
  }
  // What the last program drew may reach the frames (sent when the screen
  // changes) a little after DONE.TXT.
  await new Promise((resolve) => setTimeout(resolve, 300));
  const tree = await ci.fsTree();
  for (const node of tree.nodes) {
    if (node.nodes !== null) continue;
    fs.writeFileSync(path.join(dir, node.name), await ci.fsReadFile(node.name));
  }
  if (lastFrame) fs.writeFileSync(path.join(dir, "final.rgb"), lastFrame);
  await ci.exit();
  process.exit(0);
}

Main().catch((error) => Fail(String(error)));
