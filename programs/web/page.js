// The page around the web program: it starts the runs, wakes the program and
// draws the published screen on each animation frame, types keys, clicks and
// taps, says the text screen as text, and offers window.morvik to tests and
// scripts. Appended to the module's own script.
(function() {
  'use strict';

  const kTapKeystroke = 0x3920;  // a click or a tap types Space
  const kGraphicsMode = 0x13;
  const kScreenHeight = 200;
  const kCursorPhaseMs = 8 * 1000 / 70.086;  // the VGA blinks it every 8 frames
  const kModifierShift = 1, kModifierCtrl = 2, kModifierAlt = 4;

  // KeyboardEvent.code names as USB HID usages (the keyboard page).
  const kUsages = {
    Enter: 0x28, Escape: 0x29, Backspace: 0x2A, Tab: 0x2B, Space: 0x2C, Minus: 0x2D,
    Equal: 0x2E, BracketLeft: 0x2F, BracketRight: 0x30, Backslash: 0x31, Semicolon: 0x33,
    Quote: 0x34, Backquote: 0x35, Comma: 0x36, Period: 0x37, Slash: 0x38,
    ScrollLock: 0x47, Pause: 0x48, Insert: 0x49, Home: 0x4A, PageUp: 0x4B, Delete: 0x4C,
    End: 0x4D, PageDown: 0x4E, ArrowRight: 0x4F, ArrowLeft: 0x50, ArrowDown: 0x51,
    ArrowUp: 0x52, NumpadDivide: 0x54, NumpadMultiply: 0x55, NumpadSubtract: 0x56,
    NumpadAdd: 0x57, NumpadEnter: 0x58, Numpad0: 0x62, NumpadDecimal: 0x63,
  };
  for (let i = 0; i < 26; i++) kUsages['Key' + String.fromCharCode(65 + i)] = 0x04 + i;
  for (let i = 1; i <= 9; i++) {
    kUsages['Digit' + i] = 0x1D + i;
    kUsages['Numpad' + i] = 0x58 + i;
  }
  kUsages.Digit0 = 0x27;
  for (let i = 1; i <= 12; i++) kUsages['F' + i] = 0x39 + i;

  const kPicture = 'MORVIK BBS. Call 046-5550173 or 046-5550174.';

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const controls = document.getElementById('controls');
  const motion_button = document.getElementById('motion');
  const fullscreen_button = document.getElementById('fullscreen');
  const said = document.getElementById('said');
  const message = document.getElementById('message');
  let image = null, pixels = 0;
  let drawn_generation = -1, drawn_cursor = null;
  let exit_code = null, running = false, runs = 0;
  let stack_base = 0;

  // Where the visitor asks for less motion, the colours stand still until
  // they ask for it (the motion button); a key still ends the wait.
  const reduced_motion = matchMedia('(prefers-reduced-motion: reduce)');
  let paused = reduced_motion.matches;
  reduced_motion.addEventListener('change', () => SetPaused(reduced_motion.matches));

  // The script runs: what the page says when it cannot is not needed, unless
  // the WebAssembly is refused.
  message.textContent = '';
  fullscreen_button.hidden = !document.fullscreenEnabled;
  Module['onAbort'] = () => {
    message.textContent = 'This page needs WebAssembly, which was refused here. If this site ' +
        'sends a Content-Security-Policy, its script-src must allow \'wasm-unsafe-eval\'.';
  };

  // The address's values as UTF-8 bytes (empty when not given).
  function Arguments() {
    const found = {draws: Decoded(''), time: Decoded(''), rate: Decoded('')};
    for (const part of location.hash.replace(/^#/, '').split('&')) {
      const equals = part.indexOf('=');
      const name = equals < 0 ? part : part.slice(0, equals);
      if (Object.prototype.hasOwnProperty.call(found, name)) {
        found[name] = Decoded(part.slice(equals + 1));
      }
    }
    return found;
  }
  // A value that does not decode goes as the address has it, to be refused
  // with what is wrong with it.
  function Decoded(text) {
    try {
      text = decodeURIComponent(text);
    } catch (error) {
      if (!(error instanceof URIError)) throw error;
    }
    return new TextEncoder().encode(text);
  }

  // The program's sleeps (library.js): those of its clock, and after each
  // retrace start, until the page may show the next screen: once an
  // animation frame has drawn this one, so that a displayed frame shows at
  // most one step of the colours (and the clock keeps them to 70.086 a
  // second); with #rate=vga at once, at the VGA's own rate whatever the
  // display's. Paused, the program waits there; a key ends any sleep.
  let sleeper = null, vga_rate = false;
  Module['morvikSleep'] = (milliseconds, until_shown, wake_up) => {
    sleeper = {wake_up: wake_up, until_shown: until_shown, timer: 0};
    if (!until_shown) {
      sleeper.timer = setTimeout(Wake, milliseconds);
    } else {
      WakeIfShown();
    }
  };
  function WakeIfShown() {
    if (sleeper && sleeper.until_shown && !paused &&
        (vga_rate || _MorvikGeneration() == drawn_generation)) {
      Wake();
    }
  }
  function Wake() {
    const wake_up = sleeper.wake_up;
    clearTimeout(sleeper.timer);
    sleeper = null;
    wake_up();  // the program runs until its next sleep, or its end
  }

  function SetPaused(value) {
    paused = value;
    motion_button.textContent = paused ? 'Play colours' : 'Pause colours';
    WakeIfShown();
  }

  async function StartRun() {
    // The stack of the run before was dropped where it stood.
    stackRestore(stack_base);
    const given = Arguments();
    const error = ccall('MorvikSetArguments', 'string',
                        ['array', 'number', 'array', 'number', 'array', 'number'],
                        [given.draws, given.draws.length, given.time, given.time.length,
                         given.rate, given.rate.length]);
    message.textContent = error;
    if (error) return;
    vga_rate = _MorvikVgaRate() != 0;
    exit_code = null;
    running = true;
    ++runs;
    SetPaused(paused);
    motion_button.hidden = false;
    Animate();
    try {
      await ccall('MorvikRun', null, [], [], {async: true});
    } catch (ending) {
      if (!ending || typeof ending.morvik_exit_code != 'number') throw ending;
      exit_code = ending.morvik_exit_code;
    } finally {
      running = false;
      motion_button.hidden = true;
      Tell();
    }
  }

  function Draw(now) {
    const text_mode = _MorvikVideoMode() != kGraphicsMode;
    const cursor = text_mode && Math.floor(now / kCursorPhaseMs) % 2 == 0;
    const generation = _MorvikGeneration();
    if (generation == drawn_generation) {
      if (cursor != drawn_cursor) DrawCursor(cursor);
      return;
    }
    pixels = _MorvikDraw(cursor ? 1 : 0);
    const width = _MorvikPixelsWidth();
    if (!image || image.width != width) {
      canvas.width = width;
      canvas.height = kScreenHeight;
      image = context.createImageData(width, kScreenHeight);
    }
    image.data.set(HEAPU8.subarray(pixels, pixels + width * kScreenHeight * 4));
    context.putImageData(image, 0, 0);
    drawn_generation = generation;
    drawn_cursor = cursor;
    Tell();
  }
  // Only the cursor's lines, where nothing else changed.
  function DrawCursor(cursor) {
    const first = _MorvikDrawCursor(cursor ? 1 : 0), width = image.width;
    const x = first % width, y = (first - x) / width;
    for (let line = 0; line < 2; line++) {
      const at = (first + line * width) * 4;
      image.data.set(HEAPU8.subarray(pixels + at, pixels + at + 8 * 4), at);
    }
    context.putImageData(image, 0, 0, x, y, 8, 2);
    drawn_cursor = cursor;
  }

  // The text screen's rows, as characters.
  function TextRows() {
    const text = _MorvikText(), columns = _MorvikTextColumns();
    const rows = [];
    for (let row = 0; row < 25; row++) {
      let line = '';
      for (let column = 0; column < columns; column++) {
        line += String.fromCharCode(HEAPU8[text + (row * columns + column) * 2]);
      }
      rows.push(line);
    }
    return rows;
  }
  // What the screen says, as text in the live region: the text screen's
  // rows, or what the console wrote on the picture (^C after a break).
  function Tell() {
    const graphics = _MorvikVideoMode() == kGraphicsMode;
    const lines = (graphics ? UTF8ToString(_MorvikConsoleOutput()).split(/\r\n|\r|\n/) :
                              TextRows()).map((line) => line.trimEnd());
    while (lines.length && !lines[lines.length - 1]) lines.pop();
    const text = lines.join('\n');
    if (said.textContent != text) said.textContent = text;
    const label = (graphics || running ? kPicture : 'The text screen.') +
                  (running ? ' Press a key or tap to end.' : ' Press a key or tap to start again.');
    if (canvas.getAttribute('aria-label') != label) canvas.setAttribute('aria-label', label);
  }

  // The newest screen on every animation frame while a run lasts, and then
  // the program goes on; after the run, the screen stands still but for the
  // cursor, drawn at each of its phases.
  let animating = false;
  function Animate() {
    if (animating) return;
    animating = true;
    requestAnimationFrame(function Frame(now) {
      Draw(now);
      WakeIfShown();
      if (running) {
        requestAnimationFrame(Frame);
      } else {
        animating = false;
        BlinkCursor();
      }
    });
  }
  function BlinkCursor() {
    if (running || _MorvikVideoMode() == kGraphicsMode) return;
    setTimeout(() => {
      if (running) return;
      Draw(performance.now());
      BlinkCursor();
    }, kCursorPhaseMs - performance.now() % kCursorPhaseMs);
  }

  // While it runs, input is typed, and wakes the program; after the end, it
  // starts the next run.
  function Input(keystroke) {
    if (running) {
      _MorvikType(keystroke);
      if (sleeper) Wake();
    } else if (exit_code !== null) {
      StartRun();
    }
  }

  document.addEventListener('keydown', (event) => {
    if (!runs) return;
    // Tab and Shift+Tab belong to the page's host: they move the focus on,
    // through the buttons and out of a frame.
    if (event.code == 'Tab') return;
    // Enter and Space work the button that has the focus.
    if (event.target instanceof HTMLButtonElement &&
        ['Enter', 'NumpadEnter', 'Space'].includes(event.code)) {
      return;
    }
    const usage = kUsages[event.code];
    if (usage === undefined) return;
    const modifiers = (event.shiftKey ? kModifierShift : 0) | (event.ctrlKey ? kModifierCtrl : 0) |
                      (event.altKey ? kModifierAlt : 0);
    const keystroke = _MorvikKeystrokeForKey(usage, modifiers,
                                             event.getModifierState('NumLock') ? 1 : 0,
                                             event.getModifierState('CapsLock') ? 1 : 0);
    if (keystroke < 0) return;
    event.preventDefault();
    if (running || !event.repeat) Input(keystroke);
  });

  document.addEventListener('pointerdown', (event) => {
    if (controls.contains(event.target) || !runs) return;
    if (event.pointerType == 'mouse' && event.button != 0) return;
    event.preventDefault();
    Input(kTapKeystroke);
  });
  motion_button.addEventListener('click', () => SetPaused(!paused));
  fullscreen_button.addEventListener('click', () => {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      document.documentElement.requestFullscreen();
    }
  });
  document.addEventListener('contextmenu', (event) => event.preventDefault());

  const kInterface = {
    state() {
      const video_mode = _MorvikVideoMode();
      const draws = _MorvikDraws() >> 1;
      return {
        exit_code: exit_code,
        video_mode: video_mode,
        retraces: _MorvikRetraces(),
        draws: Array.from(HEAPU16.subarray(draws, draws + _MorvikDrawCount())),
        text_rows: video_mode != kGraphicsMode ? TextRows() : null,
        runs: runs,
        paused: paused,
      };
    },
    frame() {
      const frame = _MorvikFrame();
      return HEAPU8.slice(frame, frame + 64000);
    },
    dac() {
      const dac = _MorvikDac();
      return HEAPU8.slice(dac, dac + 768);
    },
  };

  Module['onRuntimeInitialized'] = () => {
    stack_base = stackSave();
    window.morvik = kInterface;
    StartRun();
  };
})();
