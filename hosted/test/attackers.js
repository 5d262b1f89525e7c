// What the limit tests and the flood script use to behave like a hostile
// client: plain HTTPS requests on fresh connections (from any loopback
// address), raw bytes, a bare realtime socket that can stop reading, and more
// instances of the service with tighter limits on the same database.
import { spawn } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { once } from 'node:events'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { Agent, request } from 'node:https'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { connect } from 'node:tls'
import { publishableKey, settings } from './support.js'

// One request on a connection of its own (or of `agent`); answers {status,
// headers, body}.
export function httpsRequest({ port = settings.port, method = 'GET', path, headers = {}, body, localAddress, agent = false }) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method, path, localAddress, agent,
      headers: { apikey: publishableKey, ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}), ...headers } },
    (res) => {
      const chunks = []
      res.on('data', (c) => chunks.push(c))
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }))
    })
    req.on('error', reject)
    req.end(body)
  })
}

export const json = (response) => JSON.parse(response.body)

// Kept-alive connections from one loopback address, at most `connections`
// at once, for floods that should not pay a TLS handshake per request.
export const addressAgent = (localAddress, connections) => new Agent({ keepAlive: true, localAddress, maxSockets: connections })

// A TLS connection to the service, once the handshake is done.
export async function tlsSocket({ port = settings.port, localAddress } = {}) {
  const socket = connect({ host: '127.0.0.1', port, localAddress })
  await once(socket, 'secureConnect')
  return socket
}

// Writes the bytes on a connection of their own and answers what came back
// before the service closed it (or the time ran out).
export async function rawExchange(bytes, { port = settings.port, timeoutMs = 3000 } = {}) {
  const socket = await tlsSocket({ port })
  const chunks = []
  socket.on('data', (c) => chunks.push(c))
  socket.on('error', () => {})
  socket.write(bytes)
  await Promise.race([once(socket, 'close'), new Promise((r) => setTimeout(r, timeoutMs))])
  socket.destroy()
  return Buffer.concat(chunks).toString('latin1')
}

// Resolves true when the socket closes within the time, else false.
// (What the socket receives meanwhile is read and dropped.)
export function closesWithin(socket, ms) {
  if (socket.destroyed || socket.closed) return Promise.resolve(true)
  socket.on('error', () => {})
  socket.resume()
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms)
    socket.once('close', () => {
      clearTimeout(timer)
      resolve(true)
    })
  })
}

// ---------------------------------------------------------------- realtime

function maskedFrame(opcode, payload) {
  const mask = randomBytes(4)
  const length = payload.length
  const head = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length])
    : length < 65536 ? Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 255])
      : Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | 127]), (() => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(length)); return b })()])
  const body = Buffer.from(payload)
  for (let i = 0; i < body.length; i += 1) body[i] ^= mask[i % 4]
  return Buffer.concat([head, mask, body])
}

// A realtime socket spoken by hand (protocol 1.0.0): it can send anything
// and, unlike the client library, stop reading. `messages` collects the
// text frames received while reading; `closed` resolves when the service
// closes the connection.
export async function realtimeSocket({ port = settings.port, localAddress, token } = {}) {
  const socket = await tlsSocket({ port, localAddress })
  socket.on('error', () => {})
  const key = randomBytes(16).toString('base64')
  socket.write(`GET /realtime/v1/websocket?apikey=${publishableKey}&vsn=1.0.0 HTTP/1.1\r\nHost: 127.0.0.1\r\n` +
    `Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`)
  let buffer = Buffer.alloc(0)
  let upgraded = false
  const messages = []
  const waiters = []
  let received = 0
  let fragments = null
  const closed = new Promise((resolve) => socket.once('close', () => resolve(true)))
  let opened
  const open = new Promise((resolve, reject) => {
    opened = resolve
    socket.once('close', () => reject(new Error('closed before the upgrade')))
  })
  open.catch(() => {})
  socket.on('data', (chunk) => {
    received += chunk.length
    buffer = Buffer.concat([buffer, chunk])
    if (!upgraded) {
      const end = buffer.indexOf('\r\n\r\n')
      if (end < 0) return
      upgraded = buffer.subarray(0, 12).toString() === 'HTTP/1.1 101'
      buffer = buffer.subarray(end + 4)
      opened(upgraded)
    }
    for (;;) {
      if (buffer.length < 2) return
      let length = buffer[1] & 127
      let offset = 2
      if (length === 126) {
        if (buffer.length < 4) return
        length = buffer.readUInt16BE(2)
        offset = 4
      } else if (length === 127) {
        if (buffer.length < 10) return
        length = Number(buffer.readBigUInt64BE(2))
        offset = 10
      }
      if (buffer.length < offset + length) return
      const final = (buffer[0] & 0x80) !== 0
      const opcode = buffer[0] & 15
      const payload = buffer.subarray(offset, offset + length)
      buffer = buffer.subarray(offset + length)
      // The service writes long messages in fragments.
      if (opcode === 1 || (opcode === 0 && fragments)) {
        fragments = fragments ? [...fragments, payload] : [payload]
        if (final) {
          messages.push(JSON.parse(Buffer.concat(fragments).toString()))
          fragments = null
          for (const w of waiters.splice(0)) w()
        }
      }
    }
  })
  if (!(await open)) throw new Error('the service refused the realtime upgrade')
  let ref = 0
  const self = {
    socket,
    messages,
    closed,
    get received() { return received },
    sendText(text) { socket.write(maskedFrame(1, Buffer.from(text))) },
    push(topic, event, payload) {
      ref += 1
      self.sendText(JSON.stringify({ topic, event, payload, ref: String(ref), join_ref: event === 'phx_join' ? String(ref) : null }))
      return String(ref)
    },
    async reply(sentRef, timeoutMs = 5000) {
      const started = Date.now()
      for (;;) {
        const found = messages.find((m) => m.ref === sentRef && m.event === 'phx_reply')
        if (found) return found.payload
        if (Date.now() - started > timeoutMs) throw new Error(`no reply to ${sentRef}`)
        await Promise.race([new Promise((r) => waiters.push(r)), new Promise((r) => setTimeout(r, 100))])
      }
    },
    join(topic, config = {}) {
      return self.reply(self.push(topic, 'phx_join', { config, ...(token ? { access_token: token } : {}) }))
    },
  }
  return self
}

// ---------------------------------------------------------------- instances

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

// Another instance of the service on the same database and secrets, with the
// limits given (and at most `fileLimit` open files); stopped by `stop()`.
export async function startInstance(limits = {}, { fileLimit } = {}) {
  const binary = process.env.HOSTED_SERVICE_BINARY
  if (!binary) throw new Error('HOSTED_SERVICE_BINARY is not set: run the tests through hosted/test/run.sh')
  const port = await freePort()
  const dir = mkdtempSync(join(tmpdir(), 'hosted-instance-'))
  const file = join(dir, 'settings.json')
  writeFileSync(file, JSON.stringify({ ...settings, port, public_url: `https://127.0.0.1:${port}`, limits }), { mode: 0o600 })
  const child = fileLimit
    ? spawn('sh', ['-c', `ulimit -n ${fileLimit} && exec "$0" "$1"`, binary, file])
    : spawn(binary, [file])
  let log = ''
  child.stderr.on('data', (d) => { log += d })
  const exited = once(child, 'exit')
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM')
      await exited
    }
    rmSync(dir, { recursive: true, force: true })
  }
  for (let i = 0; ; i += 1) {
    try {
      if ((await httpsRequest({ port, path: '/rest/v1/' })).status === 200) break
    } catch (e) {
      if (i > 100 || child.exitCode !== null) {
        await stop()
        throw new Error(`the instance did not start: ${log || e.message}`)
      }
      await new Promise((r) => setTimeout(r, 100))
    }
  }
  return { port, pid: child.pid, log: () => log, stop }
}

// The resident memory of a process in MB.
export function residentMegabytes(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'))
  return Number(line.split(/\s+/)[1]) / 1024
}
