// A minimal BBS for the end-to-end checks: it listens on loopback, takes one call, greets the
// caller the way telnet BBSes do when asked (IAC WILL ECHO, IAC WILL SGA), and starts the door
// for the caller on the accepted socket, handed over as descriptor 3 (ASKWELL_LINE=fd:3).
//   node bbs.js DOOR_BIN DIR ID [negotiate | door]
// With `door` the BBS says nothing itself: the door takes the socket its DOOR32.SYS names
// (ASKWELL_LINE left empty) and negotiates (ASKWELL_TELNET=negotiate).
// Prints "port N" when it listens, then "exit N" with the door's exit code, and exits with it.
'use strict';

const net = require('node:net');
const { startDoor } = require('./harness');

const [doorBin, dir, id, mode] = process.argv.slice(2);
const server = net.createServer({ pauseOnConnect: true }, (socket) => {
  server.close();
  if (mode === 'negotiate') socket.write(Buffer.from([255, 251, 1, 255, 251, 3]));
  const env = mode === 'door' ? { ASKWELL_LINE: '', ASKWELL_TELNET: 'negotiate' } : {};
  const door = startDoor(doorBin, dir, [id], socket, env);
  door.done.then((r) => {
    process.stdout.write(r.local().toString('latin1').replace(/\r/g, ''));
    console.log(`exit ${r.code}`);
    process.exit(r.code ?? 99);
  });
});
server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
setTimeout(() => { console.log('no call came'); process.exit(98); }, 60000);
