// What a caller sees, drawn by a real terminal emulator (@xterm/headless): the door started by
// a minimal BBS for a caller on an inherited socket, every byte it sends fed to the emulator.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { CallerScreen, doorFolder, startDoor, until, displayBytes } = require('./harness');

const doorBin = process.env.ASKWELL_DOOR_BIN;
const sourceDir = process.env.ASKWELL_SOURCE_DIR;
const testdata = process.env.ASKWELL_TESTDATA;

// A call: a socket pair made of a loopback connection; the door gets the BBS's end.
async function call(dir, args, env) {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const caller = net.connect(server.address().port, '127.0.0.1');
  const bbsEnd = await new Promise((r) => server.once('connection', r));
  server.close();
  const screen = new CallerScreen();
  let received = Buffer.alloc(0);
  caller.on('data', (d) => { received = Buffer.concat([received, d]); screen.feed(d); });
  caller.on('error', () => {});
  // Everything the door sent has been drawn once the line has closed and the emulator is done.
  const closed = new Promise((r) => caller.on('close', r));
  const drawn = async () => { await closed; await screen.settled(); };
  const door = startDoor(doorBin, dir, args, bbsEnd, env);
  const shows = async (text) => {
    await until(async () => { await screen.settled(); return screen.text().includes(text); }, 10000, `"${text}" on the caller's screen`);
  };
  return { caller, screen, door, shows, drawn, received: () => received };
}

test('the demo questionnaire, played through by a caller, looks right on the caller\'s screen', async () => {
  const dir = doorFolder();
  for (const f of fs.readdirSync(path.join(sourceDir, 'examples'))) {
    if (f.toUpperCase() !== 'DORINFO1.DEF') fs.copyFileSync(path.join(sourceDir, 'examples', f), path.join(dir, f));
  }
  const script = fs.readdirSync(dir).find((f) => /^QUEST.*\.Q-A$/i.test(f));
  const id = script.slice(5, -4);
  const c = await call(dir, [id]);
  // Keys are sent one at a time whenever the door waits: answer whatever is asked.
  const answers = ['Jane Caller\r', 'Y\r', 'Linux\r', 'y\r', 'y', 'y', 'y', 'y'];
  let step = 0;
  const result = { code: null };
  c.door.done.then((r) => { result.code = r.code; });
  while (result.code === null && step < 200) {
    const before = c.received().length;
    await new Promise((r) => setTimeout(r, 150));
    if (result.code !== null) break;
    if (c.received().length === before) {
      // The door is waiting: the first answers are typed, then any key continues.
      const keys = answers[step] ?? '\r';
      c.caller.write(keys);
      step++;
    }
  }
  const r = await c.door.done;
  assert.strictEqual(r.code, 0, 'the demo ends normally');
  await c.drawn();
  assert.match(c.screen.text(), /Now back to Example Bbs/, 'the farewell names the BBS in proper case');
  c.caller.destroy();
});

test('colours and positions: a DISPLAYLF line reaches the caller at row 1 in its colours', async () => {
  const dir = doorFolder({ 'QUESTC.Q-A': 'DISPLAYLF 14 1 HELLO THERE\r\nCHANGECOLOR 12 0 Y\r\nDISPLAY 12 0 \r\nASK 10  1\r\nQUIT\r\n' });
  const c = await call(dir, ['C']);
  await c.shows('HELLO THERE');
  const h = c.screen.cell(1, 1);
  assert.deepStrictEqual([h.ch, h.fg, h.bg, h.blink], ['H', 14, 1, false], 'yellow on blue, steady');
  c.caller.write('abc');
  await c.shows('abc');
  const a = c.screen.cell(1, 2);
  assert.deepStrictEqual([a.ch, a.fg, a.bg], ['a', 12, 0], 'the echo is in the colour last sent');
  c.caller.write('\r');
  const r = await c.door.done;
  assert.strictEqual(r.code, 0);
  await c.drawn();
  assert.match(c.screen.text(), /Now back to Example Bbs/);
  c.caller.destroy();
});

const artDir = testdata && path.join(testdata, 'ansi');
const artFiles = artDir && fs.existsSync(artDir)
  ? fs.readdirSync(artDir).filter((f) => /\.(ans|asc)$/i.test(f)).sort()
  : [];

test('real display files look the same through DISPLAYFILE as drawn directly', { skip: artFiles.length === 0 && 'no display files in the test data' }, async (t) => {
  for (const [i, file] of artFiles.entries()) {
    await t.test(file, async () => {
      const ext = path.extname(file).toUpperCase();
      const short = `ART${i}${ext}`;
      const dir = doorFolder({ 'QUESTA.Q-A': `DISPLAYFILE ART${i}\r\nGETCHOICE Q\r\nQUIT\r\n` });
      fs.copyFileSync(path.join(artDir, file), path.join(dir, short));
      const expected = displayBytes(path.join(artDir, file));
      const c = await call(dir, ['A']);
      const plainWithPauses = ext === '.ASC';
      // The door clears the caller's screen (one form feed) before the script's first line.
      await until(async () => {
        await c.screen.settled();
        if (plainWithPauses && c.screen.text().includes('More? (Y,n)')) c.caller.write('\r');
        return c.received().length >= 1 + expected.length;
      }, 15000, `the whole of ${file}`);
      const direct = new CallerScreen();
      await direct.feed(Buffer.concat([Buffer.from([0x0c]), expected]));
      await c.screen.settled();
      for (let row = 1; row <= 25; row++) {
        assert.strictEqual(c.screen.row(row), direct.row(row), `row ${row} of ${file}`);
        // After a "More?" pause a plain file goes on in the prompt's cyan: its text is compared.
        if (plainWithPauses) continue;
        for (let col = 1; col <= 80; col++) {
          assert.deepStrictEqual(c.screen.cell(col, row), direct.cell(col, row), `cell ${col},${row} of ${file}`);
        }
      }
      if (!plainWithPauses) assert.deepStrictEqual(c.screen.cursor(), direct.cursor(), `cursor after ${file}`);
      c.caller.write('q');
      const r = await c.door.done;
      assert.strictEqual(r.code, 0);
      c.caller.destroy();
    });
  }
});
