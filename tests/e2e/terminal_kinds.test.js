// Every caller's terminal: the door's bytes drawn by a real terminal emulator
// (@xterm/headless) set up as a BBS terminal (CP437) or as an ordinary UTF-8 terminal fed the
// bytes untouched, the keys such terminals send, and the probe of ASKWELL_TERMINAL=auto.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { CallerScreen, CLEAR, doorFolder, startDoor, until, displayBytes } = require('./harness');

const doorBin = process.env.ASKWELL_DOOR_BIN;
const sourceDir = process.env.ASKWELL_SOURCE_DIR;
const testdata = process.env.ASKWELL_TESTDATA;
process.setMaxListeners(0); // a folder per call, each removed at exit

// A call on a loopback connection. `utf8`: the caller's terminal is a UTF-8 one; `answers`:
// the terminal's answers (cursor reports) go back to the door.
async function call(dir, args, { env = {}, utf8 = false, answers = false } = {}) {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const caller = net.connect(server.address().port, '127.0.0.1');
  const bbsEnd = await new Promise((r) => server.once('connection', r));
  server.close();
  const screen = new CallerScreen({ utf8 });
  if (answers) screen.onAnswer((data) => caller.write(data, 'latin1'));
  let received = Buffer.alloc(0);
  const started = Date.now();
  let firstAt = -1;
  caller.on('data', (d) => {
    if (firstAt < 0) firstAt = Date.now();
    received = Buffer.concat([received, d]);
    screen.feed(d);
  });
  caller.on('error', () => {});
  const door = startDoor(doorBin, dir, args, bbsEnd, env);
  const shows = async (text) => {
    await until(async () => { await screen.settled(); return screen.text().includes(text); }, 15000, `"${text}" on the caller's screen`);
  };
  return { caller, screen, door, shows, received: () => received, started, firstAt: () => firstAt };
}

// The screen as cells, for comparing two screens whole.
function cells(screen) {
  const out = [];
  for (let row = 1; row <= 25; row++) {
    for (let col = 1; col <= 80; col++) out.push(screen.cell(col, row));
  }
  return { cells: out, cursor: screen.cursor() };
}

function sameScreen(a, b, what) {
  for (let row = 1; row <= 25; row++) assert.strictEqual(a.row(row), b.row(row), `row ${row} of ${what}`);
  assert.deepStrictEqual(cells(a), cells(b), `cells of ${what}`);
}

// The demo, played through with the same keys by a BBS terminal (the default kind) and by a
// UTF-8 one (ASKWELL_TERMINAL=utf8); the screen at each step.
async function playDemo(utf8) {
  const dir = doorFolder();
  for (const f of fs.readdirSync(path.join(sourceDir, 'examples'))) {
    const from = path.join(sourceDir, 'examples', f);
    if (f.toUpperCase() !== 'DORINFO1.DEF' && fs.statSync(from).isFile()) fs.copyFileSync(from, path.join(dir, f));
  }
  const c = await call(dir, ['DEM'], { utf8, env: utf8 ? { ASKWELL_TERMINAL: 'utf8' } : {} });
  const screens = [];
  const keep = async () => { await c.screen.settled(); screens.push(cells(c.screen)); };
  await c.shows('YOUR HANDLE (CAPITALS):');
  await keep();
  c.caller.write('joe caller\r');
  await c.shows('FAVOURITE DOOR GAME?');
  c.caller.write('Trade Wars\r');
  await c.shows('HOW DID YOU FIND US?');
  c.caller.write('a friend\r');
  await c.shows('READY TO SEE YOUR ANSWERS? (Y/N)');
  await keep();
  c.caller.write('y');
  await c.shows('[Press any key to continue]');
  await keep();
  c.caller.write(' ');
  await c.shows('Is this what you wanted?');
  await keep();
  c.caller.write('y');
  assert.strictEqual((await c.door.done).code, 0);
  const saved = fs.readFileSync(path.join(dir, 'QUESTDEM.ASW'), 'latin1').split('\r\n');
  return { screens, saved: saved.slice(3, 6) };
}

test('utf8: the demo gives a UTF-8 terminal the cells a BBS terminal shows', async () => {
  const bbs = await playDemo(false);
  const utf8 = await playDemo(true);
  assert.strictEqual(utf8.screens.length, bbs.screens.length);
  for (const [i, s] of utf8.screens.entries()) assert.deepStrictEqual(s, bbs.screens[i], `step ${i + 1}`);
  assert.deepStrictEqual(utf8.saved, bbs.saved);
});

const artDir = testdata && path.join(testdata, 'ansi');
const artFiles = artDir && fs.existsSync(artDir)
  ? fs.readdirSync(artDir).filter((f) => /\.(ans|asc)$/i.test(f)).sort()
  : [];

test('utf8: real display files give a UTF-8 terminal the cells a BBS terminal shows', { skip: artFiles.length === 0 && 'no display files in the test data' }, async (t) => {
  for (const [i, file] of artFiles.entries()) {
    await t.test(file, async () => {
      const ext = path.extname(file).toUpperCase();
      const dir = doorFolder({ 'QUESTA.Q-A': `DISPLAYFILE ART${i}\r\nGETCHOICE Q\r\nQUIT\r\n` });
      fs.copyFileSync(path.join(artDir, file), path.join(dir, `ART${i}${ext}`));
      const expected = displayBytes(path.join(artDir, file));
      const c = await call(dir, ['A'], { utf8: true, env: { ASKWELL_TERMINAL: 'utf8' } });
      const direct = new CallerScreen();
      await direct.feed(Buffer.concat([CLEAR, expected]));
      const plainWithPauses = ext === '.ASC';
      // Done when the screen stops changing after the file's last row has come.
      const lastRow = (() => { for (let r = 25; r >= 1; r--) if (direct.row(r)) return direct.row(r); return ''; })();
      await until(async () => {
        await c.screen.settled();
        if (plainWithPauses && c.screen.text().includes('More? (Y,n)')) c.caller.write('\r');
        return c.screen.text().includes(lastRow);
      }, 15000, `the whole of ${file}`);
      await new Promise((r) => setTimeout(r, 200));
      await c.screen.settled();
      if (plainWithPauses) {
        for (let row = 1; row <= 25; row++) assert.strictEqual(c.screen.row(row), direct.row(row), `row ${row} of ${file}`);
      } else {
        sameScreen(c.screen, direct, file);
      }
      c.caller.write('q');
      assert.strictEqual((await c.door.done).code, 0);
      c.caller.destroy();
    });
  }
});

test('utf8: CLEARSCREEN leaves an empty screen with the cursor home', async () => {
  const dir = doorFolder({ 'QUESTC.Q-A': 'DISPLAYLF 14 1 FIRST PAGE\r\nDISPLAYLF 14 1 MORE\r\nGETCHOICE Q\r\nCLEARSCREEN\r\nGETCHOICE Q\r\nQUIT\r\n' });
  const c = await call(dir, ['C'], { utf8: true, env: { ASKWELL_TERMINAL: 'utf8' } });
  await c.shows('MORE');
  const before = c.received().length;
  c.caller.write('q');
  await until(() => c.received().length > before, 10000, 'the clear screen');
  await new Promise((r) => setTimeout(r, 200));
  await c.screen.settled();
  assert.strictEqual(c.screen.text().trim(), '', 'nothing left on the screen');
  assert.deepStrictEqual(c.screen.cursor(), { col: 1, row: 1 });
  assert.ok(!c.received().includes(0x0c), 'no form feed reaches a UTF-8 terminal');
  c.caller.write('q');
  assert.strictEqual((await c.door.done).code, 0);
});

// Typed by a UTF-8 terminal, one answer per row; each row's bytes are sent in the pieces given,
// a short while apart, as a slow line cuts them. The answer file holds CP437.
const inputCases = [
  { name: 'two-byte characters', pieces: ['Zo\u00eb J\u00fcrgen'], answer: [0x5a, 0x6f, 0x89, 0x20, 0x4a, 0x81, 0x72, 0x67, 0x65, 0x6e] },
  { name: 'three-byte characters CP437 has', pieces: ['\u2500\u2588\u20a7'], answer: [0xc4, 0xdb, 0x9e] },
  { name: 'characters CP437 lacks are refused', pieces: ['a\u20ac\u0141b'], answer: [0x61, 0x62] },
  { name: 'a four-byte character is refused', pieces: ['x\u{1F600}y'], answer: [0x78, 0x79] },
  { name: 'characters cut across reads', pieces: [Buffer.from([0x61, 0xc3]), Buffer.from([0xab, 0xe2, 0x94]), Buffer.from([0x80, 0x62])], answer: [0x61, 0x89, 0xc4, 0x62] },
  { name: 'invalid UTF-8 is dropped', pieces: [Buffer.from([0x61, 0xc3, 0x28, 0x80, 0xff, 0xc0, 0xaf, 0x7a])], answer: [0x61, 0x28, 0x7a] },
  { name: 'xterm arrows and function keys', pieces: ['a\x1b[A\x1b[1;5D\x1bOP\x1b[15~\x1b[24~b'], answer: [0x61, 0x62] },
  { name: 'VT100 cursor and PF keys', pieces: ['a\x1bOA\x1bOD\x1bOQb'], answer: [0x61, 0x62] },
  { name: 'PuTTY function, Home and keypad keys', pieces: ['a\x1b[11~\x1b[1~\x1b[4~\x1b[[A\x1bOpb'], answer: [0x61, 0x62] },
  { name: 'an arrow cut across reads', pieces: ['a\x1b', '[', '1;2', 'Bb'], answer: [0x61, 0x62] },
  { name: 'a late cursor report', pieces: ['a\x1b[24;80Rb'], answer: [0x61, 0x62] },
  { name: 'a DEL backspace', pieces: ['ab\u00eb\x7f\x7fc'], answer: [0x61, 0x63] },
];

test('utf8: keys typed by UTF-8 terminals reach the answer file as CP437', async () => {
  const asks = inputCases.map((_, i) => `ASK 40  ${i + 1}`).join('\r\n');
  const dir = doorFolder({ 'QUESTK.Q-A': `${asks}\r\nASK 40  ${inputCases.length + 1}\r\nPOSTINFO\r\nQUIT\r\n` });
  const c = await call(dir, ['K'], { utf8: true, env: { ASKWELL_TERMINAL: 'utf8' } });
  await until(() => c.received().length > 0, 10000, 'the first screen');
  for (const row of inputCases) {
    for (const piece of row.pieces) {
      c.caller.write(typeof piece === 'string' ? Buffer.from(piece, 'utf8') : piece);
      await new Promise((r) => setTimeout(r, 30));
    }
    c.caller.write('\r');
  }
  c.caller.write('last\n'); // a terminal that ends lines with a bare LF
  c.caller.write('y'); // saved: "Is this what you wanted?"
  assert.strictEqual((await c.door.done).code, 0);
  const lines = fs.readFileSync(path.join(dir, 'QUESTK.ASW')).toString('latin1').split('\r\n');
  for (const [i, row] of inputCases.entries()) {
    assert.deepStrictEqual([...Buffer.from(lines[3 + i], 'latin1')], row.answer, row.name);
  }
  assert.strictEqual(lines[3 + inputCases.length], 'last', 'a bare LF ends the line');
  // The echo is UTF-8: the first answer as the caller saw it.
  assert.match(c.screen.text(), /Zoë Jürgen/);
});

// The probe's bytes up to the door's first clear screen, drawn on a fresh terminal of the
// caller's kind: they leave nothing on the screen and the cursor where it was.
async function probeLeavesNoTrace(received, utf8) {
  const clear = utf8 ? received.indexOf('\x1b[H\x1b[2J') : received.indexOf(0x0c);
  assert.ok(clear > 0, 'the probe comes before the first clear screen');
  const fresh = new CallerScreen({ utf8 });
  await fresh.feed(received.subarray(0, clear));
  assert.strictEqual(fresh.text().trim(), '', 'the probe leaves nothing on the screen');
  assert.deepStrictEqual(fresh.cursor(), { col: 1, row: 1 });
  assert.ok(received.subarray(0, clear).toString('latin1').startsWith('\x1b[6n\xc3\xa9\x1b[6n'));
}

test('auto: the probe tells a UTF-8 terminal, an 8-bit one and one that never answers', async (t) => {
  const script = 'DISPLAYLF 14 1 \xc9\xcd\xbb BOX\r\nDISPLAY 3  0 NAME? \r\nASK 30  1\r\nPOSTINFO\r\nQUIT\r\n';
  for (const [name, opts, kind] of [
    ['a UTF-8 terminal', { utf8: true, answers: true }, 'utf8'],
    ['an 8-bit terminal', { utf8: false, answers: true }, 'bbs'],
    ['a terminal that never answers', { utf8: true, answers: false }, 'bbs'],
  ]) {
    await t.test(name, async () => {
      const dir = doorFolder({ 'QUESTP.Q-A': Buffer.from(script, 'latin1') });
      const c = await call(dir, ['P'], { ...opts, env: { ASKWELL_TERMINAL: 'auto' } });
      await until(() => c.received().includes('NAME? '), 15000, 'the question');
      await c.screen.settled();
      const received = c.received();
      const clearAt = Date.now();
      await probeLeavesNoTrace(received, kind === 'utf8');
      if (kind === 'utf8') {
        assert.strictEqual(c.screen.row(1), '╔═╗ BOX', 'the box in UTF-8');
      } else {
        assert.ok(received.includes(Buffer.from([0x0c, 0x1b])) || received.includes(0x0c), 'a form feed clears a BBS terminal');
        assert.ok(received.includes(Buffer.from([0xc9, 0xcd, 0xbb])), 'the box in CP437');
      }
      if (!opts.answers) assert.ok(clearAt - c.started >= 1400, 'no answer: 1.5 s, then bbs');
      // Typed after the probe, in the terminal's own code: CP437 in the answer file either way.
      c.caller.write(kind === 'utf8' ? Buffer.from('J\u00fcrgen\ry', 'utf8') : Buffer.from('Jurgen\ry'));
      assert.strictEqual((await c.door.done).code, 0);
      const lines = fs.readFileSync(path.join(dir, 'QUESTP.ASW')).toString('latin1').split('\r\n');
      assert.strictEqual(lines[3], kind === 'utf8' ? 'J\x81rgen' : 'Jurgen');
    });
  }
});
