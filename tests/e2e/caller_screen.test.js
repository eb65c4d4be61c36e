// What a caller sees, drawn by a real terminal emulator (@xterm/headless): the door started by
// a minimal BBS for a caller on an inherited socket, every byte it sends fed to the emulator.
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

// A call: a socket pair made of a loopback connection; the door gets the BBS's end.
// `screenOptions` are the caller's terminal's (CallerScreen): a BBS terminal by default.
async function call(dir, args, env, screenOptions = {}) {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const caller = net.connect(server.address().port, '127.0.0.1');
  const bbsEnd = await new Promise((r) => server.once('connection', r));
  server.close();
  const screen = new CallerScreen(screenOptions);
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
    const from = path.join(sourceDir, 'examples', f);
    if (f.toUpperCase() !== 'DORINFO1.DEF' && fs.statSync(from).isFile()) fs.copyFileSync(from, path.join(dir, f));
  }
  const c = await call(dir, ['DEM']);
  await c.shows('YOUR HANDLE (CAPITALS):');
  c.caller.write('joe caller\r');
  await c.shows('JOE CALLER');
  await c.shows('FAVOURITE DOOR GAME?');
  c.caller.write('Trade Wars\r');
  await c.shows('HOW DID YOU FIND US?');
  c.caller.write('a friend\r');
  await c.shows('READY TO SEE YOUR ANSWERS? (Y/N)');
  c.caller.write('x'); // not a choice: ignored
  c.caller.write('y');
  await c.shows('[Press any key to continue]');
  // The answers page: cleared screen, heading in yellow, answers in light cyan after labels.
  assert.strictEqual(c.screen.row(1), 'YOU ANSWERED:');
  assert.deepStrictEqual(c.screen.cell(1, 1), { ch: 'Y', fg: 14, bg: 0, blink: false });
  assert.strictEqual(c.screen.row(2), 'JOE CALLER');
  assert.strictEqual(c.screen.cell(1, 2).fg, 11);
  assert.strictEqual(c.screen.row(3), 'GAME: Trade Wars');
  assert.strictEqual(c.screen.cell(1, 3).fg, 3);
  assert.strictEqual(c.screen.cell(7, 3).fg, 11);
  assert.strictEqual(c.screen.row(4), 'FOUND US: a friend');
  c.caller.write(' ');
  await c.shows('Is this what you wanted?');
  c.caller.write('y');
  const r = await c.door.done;
  assert.strictEqual(r.code, 0, 'the demo ends normally');
  await c.drawn();
  assert.match(c.screen.text(), /Now back to Example Bbs/, 'the farewell names the BBS in proper case');
  const saved = fs.readFileSync(path.join(dir, 'QUESTDEM.ASW'), 'latin1').split('\r\n');
  assert.deepStrictEqual(saved.slice(3, 6), ['JOE CALLER', 'Trade Wars', 'a friend']);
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
      // The door clears the caller's screen before the script's first line.
      await until(async () => {
        await c.screen.settled();
        if (plainWithPauses && c.screen.text().includes('More? (Y,n)')) c.caller.write('\r');
        return c.received().length >= CLEAR.length + expected.length;
      }, 15000, `the whole of ${file}`);
      const direct = new CallerScreen();
      await direct.feed(Buffer.concat([CLEAR, expected]));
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

const dropDir = testdata && path.join(testdata, 'dropfiles');
const dropKinds = dropDir && fs.existsSync(dropDir) ? fs.readdirSync(dropDir).filter((d) => fs.statSync(path.join(dropDir, d)).isDirectory()).sort() : [];

test('real drop files: the caller\'s details reach the screen through display-file codes', { skip: dropKinds.length === 0 && 'no drop files in the test data' }, async (t) => {
  for (const kind of dropKinds) {
    await t.test(kind, async () => {
      const name = fs.readdirSync(path.join(dropDir, kind))[0];
      const drop = fs.readFileSync(path.join(dropDir, kind, name));
      const dir = doorFolder({
        'QUESTD.Q-A': 'DISPLAYFILE CODES\r\nGETCHOICE Q\r\nQUIT\r\n',
        'CODES.ASC': '\x05NAME=\x06A\r\nFROM=\x06B\r\nFIRST=\x06W\r\nANSI=\x06X\r\nBAUD=\x0bR\r\nMINS=\x0bO\r\n',
      });
      // The BBS's own file, in its own folder and with its own name case, found by the door.
      fs.unlinkSync(path.join(dir, 'DORINFO1.DEF'));
      fs.mkdirSync(path.join(dir, 'node1'));
      fs.writeFileSync(path.join(dir, 'node1', name), drop);
      const c = await call(dir, ['D', 'node1']);
      await c.shows('MINS=');
      await c.shows('BAUD=');
      const rows = c.screen.text().split('\n');
      const baud = drop.toString('latin1').split(/\r?\n/)[4].split(' ')[0];
      const minutes = Number(drop.toString('latin1').split(/\r?\n/)[11]);
      assert.deepStrictEqual(rows.slice(0, 5), [
        'NAME=John Smith', 'FROM=New York, Ny', 'FIRST=John', 'ANSI=YES', `BAUD=${baud}`]);
      // No time check has run before the file (the clear screen and file text make none), so
      // the minutes are the drop file's own.
      assert.strictEqual(rows[5], `MINS=${minutes}`);
      c.caller.write('q');
      assert.strictEqual((await c.door.done).code, 0);
    });
  }
});

// A caller of the default (bbs) kind whose terminal is an ordinary one, which passes a form
// feed by: the screen after CLEARSCREEN holds only what came after it, from row 1, and a
// display file's own clear starts the art at row 1 too.
test('a clear screen clears a terminal that passes the form feed by', async () => {
  const dir = doorFolder({
    'QUESTC.Q-A': 'DISPLAYLF 15 0 FIRST QUESTION OF THE SURVEY\r\nDISPLAYLF 15 0 SECOND QUESTION\r\n' +
      'GETCHOICE Y\r\nCLEARSCREEN\r\nDISPLAYLF 15 0 ANSWERS\r\nGETCHOICE Y\r\n' +
      'DISPLAYFILE ART\r\nGETCHOICE Q\r\nQUIT\r\n',
    'ART.ANS': 'junk\x1b[2JART AT THE TOP\r\n',
  });
  const c = await call(dir, ['C'], {}, { utf8: true });
  await c.shows('SECOND QUESTION');
  assert.strictEqual(c.screen.row(1), 'FIRST QUESTION OF THE SURVEY');
  c.caller.write('y');
  await c.shows('ANSWERS');
  assert.strictEqual(c.screen.row(1), 'ANSWERS');
  assert.strictEqual(c.screen.row(2), '', 'the questions screen is gone');
  c.caller.write('y');
  await c.shows('ART AT THE TOP');
  assert.strictEqual(c.screen.text().trim(), 'ART AT THE TOP');
  assert.strictEqual(c.screen.row(1), 'ART AT THE TOP');
  c.caller.write('q');
  await c.drawn();
  assert.strictEqual((await c.door.done).code, 0);
});
