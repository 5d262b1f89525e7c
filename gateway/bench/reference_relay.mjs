// The reference relay of the LAN bus benchmark: the same routes and the same
// relaying ("/ws" passes every text message to every client, the sender
// included; binary frames are ignored; "/health" answers "ok"), written with
// the ws package. It listens on loopback at the port given (0: any) and prints
// "listening PORT".
import http from 'node:http';
import { WebSocketServer, WebSocket } from 'ws';

const port = Number(process.argv[2] ?? 0);

const server = http.createServer((request, response) => {
  if (request.url === '/health' && request.method === 'GET') {
    response.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' });
    response.end('ok');
    return;
  }
  response.writeHead(404);
  response.end();
});

const relay = new WebSocketServer({ server, path: '/ws' });
relay.on('connection', (socket) => {
  socket.on('message', (data, isBinary) => {
    if (isBinary) return;
    for (const client of relay.clients) {
      if (client.readyState === WebSocket.OPEN) client.send(data, { binary: false });
    }
  });
});

server.listen(port, '127.0.0.1', () => {
  console.log(`listening ${server.address().port}`);
});
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
