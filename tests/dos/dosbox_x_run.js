// Runs DOS programs in DOSBox-X (WebAssembly, the npm package "emulators"),
// headless under node:
//   node dosbox_x_run.js DIR CONF [KEY_AFTER_MS]
// DIR's files make drive C:, CONF is a dosbox.conf whose [autoexec] mounts
// "." as C: and runs them; it must end by writing DONE.TXT. With
// KEY_AFTER_MS, a space is typed that long after the first frame of the
// 320x200 mode (shown as 640x400), and the frame just before it goes to
// DIR/picture.rgb (8-bit RGB). When DONE.TXT appears, every file of C: is
// copied back into DIR.
// Exit status: 0, or 1 with a message when the run does not end in time.
"use strict";
const fs = require("fs");
const path = require("path");

const [dir, confPath, keyAfter] = process.argv.slice(2);
const kTimeoutMs = 60000;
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
  let frame = null, firstGraphics = 0, keyTyped = false;
  // Frames arrive as the emulator draws them; keep the newest.
  ci.events().onFrame((rgb, rgba) => {
    frame = { width: ci.width(), height: ci.height(), pixels: Buffer.from(rgb || rgba) };
  });
  const started = Date.now();
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    if (Date.now() - started > kTimeoutMs) Fail("the run did not end in time");
    if (keyAfter !== undefined && !keyTyped && frame && frame.height == 400 && frame.width == 640) {
      if (!firstGraphics) firstGraphics = Date.now();
      if (Date.now() - firstGraphics >= Number(keyAfter)) {
        fs.writeFileSync(path.join(dir, "picture.rgb"), frame.pixels);
        ci.simulateKeyPress(kSpace);
        keyTyped = true;
      }
    }
    const tree = await ci.fsTree();
    if (tree.nodes.some((node) => node.name == "DONE.TXT")) break;
  }
  const tree = await ci.fsTree();
  for (const node of tree.nodes) {
    if (node.nodes !== null) continue;
    fs.writeFileSync(path.join(dir, node.name), await ci.fsReadFile(node.name));
  }
  await ci.exit();
  process.exit(0);
}

Main().catch((error) => Fail(String(error)));
