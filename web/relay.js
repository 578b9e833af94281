// The relay that joins two pages' serial ports: every WebSocket on the same
// path (ws://127.0.0.1:PORT/NAME) gets the bytes that the others on that
// path send, so the remote kernel in one tab and its operator end in
// another talk as over a serial line.
//
//   node web/relay.js [PORT]      default 8030, on loopback
'use strict';
const {WebSocketServer} = require('ws');

function relay(port, onListening) {
  const server = new WebSocketServer({host: '127.0.0.1', port});
  const paths = new Map();
  server.on('connection', (socket, request) => {
    const path = request.url;
    if (!paths.has(path)) paths.set(path, new Set());
    const peers = paths.get(path);
    peers.add(socket);
    socket.on('message', (data) => {
      for (const other of peers) if (other !== socket) other.send(data, {binary: true});
    });
    socket.on('close', () => peers.delete(socket));
  });
  server.on('listening', () => onListening(server, 'ws://127.0.0.1:' + server.address().port + '/'));
  return server;
}

module.exports = {relay};

if (require.main === module) {
  relay(Number(process.argv[2] || 8030), (server, url) => console.log('relay for the serial ports: ' + url + 'NAME'));
}
