// A small static server for the page's folder, on loopback; with a port of
// 0 it takes a free one. It prints the page's URL on its first line.
//
//   node web/server.js DIR [PORT]
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const types = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.ttf': 'font/ttf', '.data': 'application/octet-stream'};

function serve(root, port, onListening) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const name = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = path.join(root, name);
    if (!file.startsWith(root)) file = root;
    if (file.endsWith(path.sep) || file === root) file = path.join(file, 'index.html');
    fs.readFile(file, (error, bytes) => {
      if (error) {
        response.writeHead(404, {'Content-Type': 'text/plain'});
        response.end('not found\n');
        return;
      }
      response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache'});
      response.end(bytes);
    });
  });
  server.listen(port, '127.0.0.1', () => onListening(server, 'http://127.0.0.1:' + server.address().port + '/'));
  return server;
}

module.exports = {serve};

if (require.main === module) {
  const root = path.resolve(process.argv[2] || '.');
  serve(root, Number(process.argv[3] || 8029), (server, url) => console.log(url));
}
