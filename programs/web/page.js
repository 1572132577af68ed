// The page around the web program: it starts the runs, draws the published
// screen on each animation frame, types keys, clicks and taps, and offers
// window.morvik to tests and scripts. Appended to the module's own script.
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

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const button = document.getElementById('fullscreen');
  const message = document.getElementById('message');
  let image = null;
  let drawn_generation = -1, drawn_cursor = null;
  let exit_code = null, running = false, runs = 0;
  let stack_base = 0;

  // The script runs: what the page says when it cannot is not needed, unless
  // the WebAssembly is refused.
  message.textContent = '';
  button.hidden = false;
  Module['onAbort'] = () => {
    message.textContent = 'This page needs WebAssembly, which was refused here. If this site ' +
        'sends a Content-Security-Policy, its script-src must allow \'wasm-unsafe-eval\'.';
  };

  // The address's values as UTF-8 bytes (empty when not given).
  function Arguments() {
    const found = {draws: Decoded(''), time: Decoded('')};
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

  async function StartRun() {
    // The stack of the run before was dropped where it stood.
    stackRestore(stack_base);
    const given = Arguments();
    const error = ccall('MorvikSetArguments', 'string', ['array', 'number', 'array', 'number'],
                        [given.draws, given.draws.length, given.time, given.time.length]);
    message.textContent = error;
    if (error) return;
    exit_code = null;
    running = true;
    ++runs;
    Animate();
    try {
      await ccall('MorvikRun', null, [], [], {async: true});
    } catch (ending) {
      if (!ending || typeof ending.morvik_exit_code != 'number') throw ending;
      exit_code = ending.morvik_exit_code;
    } finally {
      running = false;
    }
  }

  function Draw(now) {
    const text_mode = _MorvikVideoMode() != kGraphicsMode;
    const cursor = text_mode && Math.floor(now / kCursorPhaseMs) % 2 == 0;
    const generation = _MorvikGeneration();
    if (generation == drawn_generation && cursor == drawn_cursor) return;
    const pixels = _MorvikDraw(cursor ? 1 : 0);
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
  }

  // The newest screen on every animation frame while a run lasts; after it,
  // the screen stands still but for the cursor, drawn at each of its phases.
  let animating = false;
  function Animate() {
    if (animating) return;
    animating = true;
    requestAnimationFrame(function Frame(now) {
      Draw(now);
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

  // While it runs, input is typed; after the end, it starts the next run.
  function Input(keystroke) {
    if (running) {
      _MorvikType(keystroke);
    } else if (exit_code !== null) {
      StartRun();
    }
  }

  document.addEventListener('keydown', (event) => {
    if (!runs) return;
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

  let button_timer = 0;
  function ShowButton() {
    if (!document.fullscreenEnabled) return;
    button.classList.add('shown');
    clearTimeout(button_timer);
    button_timer = setTimeout(() => button.classList.remove('shown'), 2500);
  }
  document.addEventListener('pointermove', ShowButton);
  document.addEventListener('pointerdown', (event) => {
    ShowButton();
    if (event.target == button || !runs) return;
    if (event.pointerType == 'mouse' && event.button != 0) return;
    event.preventDefault();
    Input(kTapKeystroke);
  });
  button.addEventListener('click', () => {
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
      let text_rows = null;
      if (video_mode != kGraphicsMode) {
        const text = _MorvikText(), columns = _MorvikTextColumns();
        text_rows = [];
        for (let row = 0; row < 25; row++) {
          let line = '';
          for (let column = 0; column < columns; column++) {
            line += String.fromCharCode(HEAPU8[text + (row * columns + column) * 2]);
          }
          text_rows.push(line);
        }
      }
      return {
        exit_code: exit_code,
        video_mode: video_mode,
        retraces: _MorvikRetraces(),
        draws: Array.from(HEAPU16.subarray(draws, draws + _MorvikDrawCount())),
        text_rows: text_rows,
        runs: runs,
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
