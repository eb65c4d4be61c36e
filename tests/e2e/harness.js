// Shared pieces of the end-to-end checks: the caller's screen as a real terminal emulator
// draws it, a minimal BBS that starts the door for a caller, and the door's working folder.
'use strict';

const { Terminal } = require('@xterm/headless');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// Code page 437 as Unicode: what a BBS caller's terminal shows for each byte.
const CP437 = [
  '\u0000', '\u263A', '\u263B', '\u2665', '\u2666', '\u2663', '\u2660', '\u2022',
  '\u25D8', '\u25CB', '\u25D9', '\u2642', '\u2640', '\u266A', '\u266B', '\u263C',
  '\u25BA', '\u25C4', '\u2195', '\u203C', '\u00B6', '\u00A7', '\u25AC', '\u21A8',
  '\u2191', '\u2193', '\u2192', '\u2190', '\u221F', '\u2194', '\u25B2', '\u25BC',
];
const HIGH =
  '\u00C7\u00FC\u00E9\u00E2\u00E4\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8\u00EF\u00EE\u00EC\u00C4\u00C5' +
  '\u00C9\u00E6\u00C6\u00F4\u00F6\u00F2\u00FB\u00F9\u00FF\u00D6\u00DC\u00A2\u00A3\u00A5\u20A7\u0192' +
  '\u00E1\u00ED\u00F3\u00FA\u00F1\u00D1\u00AA\u00BA\u00BF\u2310\u00AC\u00BD\u00BC\u00A1\u00AB\u00BB' +
  '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255D\u255C\u255B\u2510' +
  '\u2514\u2534\u252C\u251C\u2500\u253C\u255E\u255F\u255A\u2554\u2569\u2566\u2560\u2550\u256C\u2567' +
  '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256B\u256A\u2518\u250C\u2588\u2584\u258C\u2590\u2580' +
  '\u03B1\u00DF\u0393\u03C0\u03A3\u03C3\u00B5\u03C4\u03A6\u0398\u03A9\u03B4\u221E\u03C6\u03B5\u2229' +
  '\u2261\u00B1\u2265\u2264\u2320\u2321\u00F7\u2248\u00B0\u2219\u00B7\u221A\u207F\u00B2\u25A0\u00A0';

// The byte stream a caller receives, as the text a BBS terminal interprets: control bytes that
// a terminal acts on stay controls (BEL, BS, TAB, LF, CR, ESC), printable bytes become their
// CP437 glyphs. A BBS terminal clears the screen and homes the cursor on form feed; this
// emulator would take FF as a line feed, so FF becomes ESC[2J ESC[H. ESC[2J alone homes the
// cursor on a BBS (ANSI.SYS) terminal too, which this emulator does not do: it gets ESC[H.
function bbsText(bytes) {
  let out = '';
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (b === 0x0c) {
      out += '\x1b[2J\x1b[H';
    } else if (b === 0x1b && bytes[i + 1] === 0x5b && bytes[i + 2] === 0x32 && bytes[i + 3] === 0x4a) {
      out += '\x1b[2J\x1b[H';
      i += 3;
    } else if (b === 0x07 || b === 0x08 || b === 0x09 || b === 0x0a || b === 0x0d || b === 0x1b) {
      out += String.fromCharCode(b);
    } else if (b === 0x00) {
      // nothing: a NUL draws nothing on a terminal
    } else if (b < 0x20) {
      out += CP437[b];
    } else if (b < 0x7f) {
      out += String.fromCharCode(b);
    } else if (b === 0x7f) {
      out += '\u2302';
    } else {
      out += HIGH[b - 0x80];
    }
  }
  return out;
}

// A caller's screen: 80x25, no scrollback, fed the bytes the door sends. A BBS terminal by
// default (CP437, through bbsText); with `utf8`, an ordinary terminal in UTF-8, fed the bytes
// untouched.
class CallerScreen {
  constructor({ utf8 = false } = {}) {
    this.term = new Terminal({ cols: 80, rows: 25, scrollback: 0, allowProposedApi: true });
    this.utf8 = utf8;
    this.bells = 0;
    this.term.onBell(() => { this.bells++; });
    this.pending = Promise.resolve();
  }
  // Calls `fn` with each answer the terminal gives (a cursor report to ESC[6n, say).
  onAnswer(fn) { this.term.onData(fn); }
  feed(bytes) {
    const text = this.utf8 ? Uint8Array.from(bytes) : bbsText(bytes);
    this.pending = this.pending.then(() => new Promise((resolve) => this.term.write(text, resolve)));
    return this.pending;
  }
  settled() { return this.pending; }
  // Row `row` (1-25) as text, trailing blanks removed.
  row(row) {
    const b = this.term.buffer.active;
    return b.getLine(b.viewportY + row - 1).translateToString(true);
  }
  text() {
    const rows = [];
    for (let r = 1; r <= 25; r++) rows.push(this.row(r));
    return rows.join('\n');
  }
  // The cell at column `col`, row `row` (1-based) in PC colour numbers. Bold with a palette
  // colour 0-7 is the bright form 8-15, as on a BBS terminal; the default colours are light
  // grey on black.
  cell(col, row) {
    const b = this.term.buffer.active;
    const c = b.getLine(b.viewportY + row - 1).getCell(col - 1);
    // The emulator numbers colours the ANSI way (1 red, 4 blue); PC numbers are 1 blue, 4 red.
    const pc = (ansi) => [0, 4, 2, 6, 1, 5, 3, 7][ansi % 8] + (ansi >= 8 ? 8 : 0);
    let fg = c.isFgDefault() ? 7 : pc(c.getFgColor());
    if (!!c.isBold() && fg < 8) fg += 8;
    const bg = c.isBgDefault() ? 0 : pc(c.getBgColor());
    return { ch: c.getChars() || ' ', fg, bg, blink: !!c.isBlink() };
  }
  cursor() {
    const b = this.term.buffer.active;
    return { col: b.cursorX + 1, row: b.cursorY + 1 };
  }
}

// A folder for one door run, with a drop file for a remote ANSI caller.
function doorFolder(files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'askwell-e2e-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const drop = files['DORINFO1.DEF'] ?? [
    'EXAMPLE BBS', 'JANE', 'DOE', 'COM1', '38400 BAUD,N,8,1', '0', 'JOHN', 'SMITH',
    'NEW YORK, NY', '1', '20', '45',
  ].join('\r\n') + '\r\n';
  fs.writeFileSync(path.join(dir, 'DORINFO1.DEF'), drop, 'latin1');
  for (const [name, content] of Object.entries(files)) {
    if (name !== 'DORINFO1.DEF') fs.writeFileSync(path.join(dir, name), content);
  }
  return dir;
}

// Starts the door in `dir` for a caller on `socket` (an accepted connection), passed as an
// inherited descriptor, the way a BBS hands over a telnet caller. Resolves with the exit
// code and what the door wrote locally.
function startDoor(doorBin, dir, args, socket, env = {}) {
  const child = spawn(doorBin, args, {
    cwd: dir,
    stdio: ['ignore', 'pipe', 'pipe', socket],
    env: { ...process.env, ASKWELL_LINE: 'fd:3', ...env },
  });
  let local = Buffer.alloc(0);
  child.stdout.on('data', (d) => { local = Buffer.concat([local, d]); });
  child.stderr.on('data', (d) => { local = Buffer.concat([local, d]); });
  // Like a BBS, keep the line while the door runs and take it back afterwards: closing the
  // last copy of a socket that still holds unread input (the LF of a telnet caller's CR LF)
  // would reset the connection and lose what the door sent last.
  const done = new Promise((resolve) => {
    child.on('exit', (code) => {
      socket.end();
      setTimeout(() => socket.destroy(), 2000).unref();
      resolve({ code, local: () => local });
    });
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
  done.then(() => clearTimeout(timer));
  return { child, done };
}

// Waits until `predicate()` holds, checking every 20 ms, for at most `ms`.
async function until(predicate, ms = 10000, what = 'condition') {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await predicate()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The door's clear screen for an ANSI caller of a BBS terminal: the form feed, then ESC[2J and
// the home for a terminal that passes the form feed by.
const CLEAR = Buffer.from('\x0c\x1b[2J\x1b[1;1H', 'latin1');

// The bytes of a display file as a caller should see them: up to the first 1Ah, every line
// end (CR LF, CR alone, LF alone) sent as CR LF, the file's last line ended too, the display
// commands 01h-05h and 17h taken out, form feed and ESC[2J as the door's clear screen.
function displayBytes(file) {
  let bytes = fs.readFileSync(file);
  const eof = bytes.indexOf(0x1a);
  if (eof >= 0) bytes = bytes.subarray(0, eof);
  const out = [];
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (b === 0x0d) {
      if (bytes[i + 1] === 0x0a) i++;
      out.push(0x0d, 0x0a);
    } else if (b === 0x0a) {
      out.push(0x0d, 0x0a);
    } else if ((b >= 0x01 && b <= 0x05) || b === 0x17) {
      // display commands: nothing reaches the caller
    } else if (b === 0x0c) {
      out.push(...CLEAR);
    } else if (b === 0x1b && bytes[i + 1] === 0x5b && bytes[i + 2] === 0x32 && bytes[i + 3] === 0x4a) {
      out.push(...CLEAR);
      i += 3;
    } else {
      out.push(b);
    }
  }
  if (out.length && !(out[out.length - 2] === 0x0d && out[out.length - 1] === 0x0a)) out.push(0x0d, 0x0a);
  return Buffer.from(out);
}

module.exports = { bbsText, CallerScreen, CLEAR, doorFolder, startDoor, until, displayBytes };
