// What an attacker can send with nothing but the publishable key: each kind
// of request is refused or bounded, and the service goes on answering the
// others. Limits that take time to show are tried on more instances of the
// service with tight limits (same database and secrets).
import { spawnSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { mkdirSync, mkdtempSync, rmSync, statSync, symlinkSync } from 'node:fs'
import { connect } from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import {
  closesWithin, httpsRequest, json, rawExchange, realtimeSocket, residentMegabytes, startInstance, tlsSocket,
} from './attackers.js'
import { otherStore, pairedClient, publishableKey, signedInClient, sql, waitFor } from './support.js'

const deep = (levels, inside = '1') => '['.repeat(levels) + inside + ']'.repeat(levels)
const answers = async (port) => (await httpsRequest({ port, path: '/rest/v1/' })).status === 200

let bearer

beforeAll(async () => {
  bearer = { Authorization: `Bearer ${(await signedInClient()).session.access_token}` }
})

describe('JSON nested too deep', () => {
  it.each([
    ['a sign-up\'s data', '/auth/v1/signup', `{"data":{"a":${deep(100_000)}}}`, 'validation_failed'],
    ['a procedure argument', '/rest/v1/rpc/verify_device_token', `{"p_token":${deep(100_000)}}`, 'PGRST102'],
    ['a procedure argument of 50,000 levels', '/rest/v1/rpc/verify_device_token', `{"p_token":${deep(50_000)}}`, 'PGRST102'],
    ['an edge function body', '/functions/v1/kicc-cancel', `{"phase":${deep(100_000)}}`, 'INVALID_JSON'],
  ])('refuses %s with 400', async (_, path, body, code) => {
    const res = await httpsRequest({ method: 'POST', path, body, headers: bearer })
    expect(res.status).toBe(400)
    const answer = json(res)
    expect(answer.code === code || answer.error_code === code || answer.error === code).toBe(true)
    expect(await answers()).toBe(true)
  })

  it('ignores a realtime join nested too deep and keeps the socket', async () => {
    const socket = await realtimeSocket()
    socket.sendText(`{"topic":"room","event":"phx_join","ref":"1","join_ref":"1","payload":${deep(100_000)}}`)
    expect(await socket.reply(socket.push('phoenix', 'heartbeat', {}))).toEqual({ status: 'ok', response: {} })
    socket.socket.destroy()
    expect(await answers()).toBe(true)
  })
})

describe('reads that would flood the database', () => {
  it('reads tables the loading analyzed, so that the planner does not guess', () => {
    const unanalyzed = sql(`select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace
      where n.nspname = 'public' and c.relname in ('menus', 'menu_categories', 'menu_category_mappings', 'option_groups',
        'store_menu_status', 'store_menu_prices', 'stores', 'orders', 'order_items') and c.reltuples < 0`)
    expect(unanalyzed).toEqual([])
  })

  it('refuses sixteen nested inner embeds before they reach the database', async () => {
    let select = '*'
    for (let i = 0; i < 16; i += 1) select = `${i % 2 ? 'menus' : 'store_menu_status'}!inner(${select})`
    const res = await httpsRequest({ path: `/rest/v1/menus?select=id,${encodeURIComponent(select)}`, headers: bearer })
    expect([res.status, json(res).code]).toEqual([400, 'PGRST100'])
    expect(json(res).details).toContain('nest deeper than 4 levels')
  })
})

describe('connections', () => {
  let quick
  beforeAll(async () => {
    quick = await startInstance({ handshake_seconds: 1, request_seconds: 1, heartbeat_seconds: 1 })
  })
  afterAll(() => quick?.stop())

  it('closes connections that stay silent, send slowly or idle between requests', async () => {
    const silent = connect({ host: '127.0.0.1', port: quick.port })
    silent.on('error', () => {})
    const slow = await tlsSocket({ port: quick.port })
    slow.on('error', () => {})
    slow.write('GET /rest/v1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n')
    const idle = await tlsSocket({ port: quick.port })
    idle.on('error', () => {})
    idle.write(`GET /rest/v1/ HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ${publishableKey}\r\n\r\n`)
    const sockets = [silent, slow, idle]
    expect(await Promise.all(sockets.map((s) => closesWithin(s, 5000)))).toEqual([true, true, true])
  })

  it('ends a realtime socket that misses its heartbeats, not one that sends them', async () => {
    const [quiet, beating] = await Promise.all([realtimeSocket({ port: quick.port }), realtimeSocket({ port: quick.port })])
    const timer = setInterval(() => beating.push('phoenix', 'heartbeat', {}), 300)
    try {
      expect(await closesWithin(quiet.socket, 5000)).toBe(true)
      expect(await closesWithin(beating.socket, 2500)).toBe(false)
    } finally {
      clearInterval(timer)
      beating.socket.destroy()
    }
  })
})

describe('one client\'s share', () => {
  let tight
  beforeAll(async () => {
    sql(`create or replace function public.limits_test_sleep() returns void language sql as 'select pg_sleep(5)';
         grant execute on function public.limits_test_sleep() to authenticated`)
    tight = await startInstance({
      connections_per_address: 4, signups_per_minute: 5, statement_timeout_ms: 300, channels_per_socket: 3,
      realtime_message_bytes: 128 * 1024, realtime_queue_bytes: 256 * 1024,
    })
  })
  afterAll(async () => {
    await tight?.stop()
    sql('drop function if exists public.limits_test_sleep()')
  })

  it('ends every statement of a request at the time limit', async () => {
    const res = await httpsRequest({ port: tight.port, method: 'POST', path: '/rest/v1/rpc/limits_test_sleep', body: '{}', headers: bearer })
    expect([res.status, json(res).code]).toEqual([504, '57014'])
    expect(await answers(tight.port)).toBe(true)
  })

  it('caps the open connections of one address, not those of others', async () => {
    const held = await Promise.all([1, 2, 3, 4].map(() => tlsSocket({ port: tight.port, localAddress: '127.0.0.2' })))
    await expect(tlsSocket({ port: tight.port, localAddress: '127.0.0.2' })).rejects.toThrow()
    expect(await answers(tight.port)).toBe(true)
    held.forEach((s) => s.destroy())
    const again = await (async () => {
      for (let i = 0; i < 20; i += 1) {
        try {
          return (await httpsRequest({ port: tight.port, path: '/rest/v1/', localAddress: '127.0.0.2' })).status
        } catch {
          await new Promise((r) => setTimeout(r, 100))
        }
      }
      return 'refused'
    })()
    expect(again).toBe(200)
  })

  it('limits anonymous sign-ups per address and bounds their metadata', async () => {
    const signUp = (data, localAddress) =>
      httpsRequest({ port: tight.port, method: 'POST', path: '/auth/v1/signup', body: JSON.stringify({ data }), localAddress })
    const tooLarge = await signUp({ note: 'x'.repeat(2000) }, '127.0.0.5')
    expect([tooLarge.status, json(tooLarge).error_code]).toEqual([400, 'validation_failed'])
    const statuses = []
    for (let i = 0; i < 6; i += 1) statuses.push((await signUp({ note: 'ok' }, '127.0.0.4')).status)
    expect(statuses).toEqual([200, 200, 200, 200, 200, 429])
    const limited = await signUp({}, '127.0.0.4')
    expect(json(limited).error_code).toBe('over_request_rate_limit')
    expect((await signUp({}, '127.0.0.6')).status).toBe(200)
  })

  it('refuses a channel beyond the socket\'s share, and closes a socket that sends a message too large', async () => {
    const socket = await realtimeSocket({ port: tight.port })
    for (const topic of ['a', 'b', 'c']) expect((await socket.join(topic)).status).toBe('ok')
    const fourth = await socket.join('d')
    expect(fourth).toMatchObject({ status: 'error', response: { reason: expect.stringMatching(/Too many channels/) } })
    socket.push('a', 'broadcast', { type: 'broadcast', event: 'x', payload: { text: 'x'.repeat(200 * 1024) } })
    expect(await closesWithin(socket.socket, 5000)).toBe(true)
  })

  it('closes readers that fall behind instead of buffering for them', async () => {
    const readers = await Promise.all([11, 12, 13, 14, 15].map((n) => realtimeSocket({ port: tight.port, localAddress: `127.0.0.${n}` })))
    for (const r of readers) expect((await r.join('room')).status).toBe('ok')
    readers.forEach((r) => r.socket.pause())
    const sender = await realtimeSocket({ port: tight.port, localAddress: '127.0.0.8' })
    expect((await sender.join('room')).status).toBe('ok')
    const before = residentMegabytes(tight.pid)
    const payload = { type: 'broadcast', event: 'fill', payload: { text: 'x'.repeat(64 * 1024) } }
    const messages = 600 // about 40 MB to every reader
    for (let i = 0; i < messages; i += 1) sender.push('room', 'broadcast', payload)
    expect(await sender.reply(sender.push('phoenix', 'heartbeat', {}), 20_000)).toMatchObject({ status: 'ok' })
    const grown = residentMegabytes(tight.pid) - before
    readers.forEach((r) => r.socket.resume())
    expect(await Promise.all(readers.map((r) => closesWithin(r.socket, 10_000)))).toEqual(readers.map(() => true))
    for (const r of readers) expect(r.received).toBeLessThan(messages * 64 * 1024 / 2)
    expect(grown).toBeLessThan(100)
    sender.socket.destroy()
    expect(await answers(tight.port)).toBe(true)
  })
})

describe('database connections', () => {
  let pooled
  beforeAll(async () => {
    sql(`create or replace function public.limits_test_pause() returns void language sql as 'select pg_sleep(1.5)';
         grant execute on function public.limits_test_pause() to authenticated;
         create table if not exists public.limits_test_slow_rows (id integer primary key);
         insert into public.limits_test_slow_rows values (1) on conflict do nothing;
         alter table public.limits_test_slow_rows enable row level security;
         drop policy if exists slow on public.limits_test_slow_rows;
         create policy slow on public.limits_test_slow_rows for select using ((select true from pg_sleep(1)));
         grant select on public.limits_test_slow_rows to authenticated`)
    pooled = await startInstance({
      connections_per_session: 2, connection_wait_ms: 500,
      statement_timeout_ms: 5000, read_statement_timeout_ms: 300,
    })
  })
  afterAll(async () => {
    await pooled?.stop()
    sql(`drop function if exists public.limits_test_pause(); drop table if exists public.limits_test_slow_rows`)
  })

  it('ends a table read at the shorter statement limit of reads, not a procedure call', async () => {
    const read = await httpsRequest({ port: pooled.port, path: '/rest/v1/limits_test_slow_rows?select=id', headers: bearer })
    expect([read.status, json(read).code]).toEqual([504, '57014'])
    const call = await httpsRequest({ port: pooled.port, method: 'POST', path: '/rest/v1/rpc/limits_test_pause', body: '{}', headers: bearer })
    expect(call.status).toBe(204)
  })

  it('runs no more of one session\'s requests at once than its share, ends a wait at its limit, and lets other sessions pass', async () => {
    const b = otherStore()
    const [mine, theirs] = await Promise.all([pairedClient(), pairedClient({ code: b.code, storeId: b.id })])
    const [session, other] = [mine, theirs].map((c) => ({ Authorization: `Bearer ${c.session.access_token}` }))
    const pause = (headers) => httpsRequest({ port: pooled.port, method: 'POST', path: '/rest/v1/rpc/limits_test_pause', body: '{}', headers })
    const own = [pause(session), pause(session), pause(session)]
    const another = await pause(other)
    const answered = await Promise.all(own)
    expect(another.status).toBe(204)
    expect(answered.map((r) => r.status).sort()).toEqual([204, 204, 504])
    expect(json(answered.find((r) => r.status === 504))).toMatchObject({ code: 'PGRST003', message: expect.stringContaining('connection') })
  })
})

describe('request bodies', () => {
  it('answers a body larger than the service takes with 413 in its error shape, and goes on answering', async () => {
    const res = await httpsRequest({ method: 'POST', path: '/rest/v1/rpc/verify_device_token', body: `{"p_token":"${'x'.repeat(4_000_000)}"}`, headers: bearer })
    expect(res.status).toBe(413)
    expect(json(res)).toEqual({ code: 'request_too_large', message: 'Request body too large', details: expect.stringContaining('bytes'), hint: null })
    expect(await answers()).toBe(true)
  })
})

describe('memory after a flood of idle connections', () => {
  it('goes back near its resting size once the connections are gone', async () => {
    const flooded = await startInstance({ connections_per_address: 10_000, handshake_seconds: 60, request_seconds: 60 })
    const held = []
    try {
      for (let i = 0; i < 10; i += 1) await httpsRequest({ port: flooded.port, path: '/rest/v1/' })
      const rest = residentMegabytes(flooded.pid)
      for (let i = 0; i < 1000; i += 1) {
        const socket = await tlsSocket({ port: flooded.port, localAddress: `127.0.${20 + Math.floor(i / 250)}.${(i % 250) + 2}` })
        socket.on('error', () => {})
        held.push(socket)
      }
      const peak = residentMegabytes(flooded.pid)
      held.forEach((s) => s.destroy())
      await waitFor(() => residentMegabytes(flooded.pid) - rest < 25, { what: 'the memory to go back', timeoutMs: 15_000 })
      // The flood did take memory: the test shows it coming back.
      expect(peak - rest).toBeGreaterThan(40)
      expect(await answers(flooded.port)).toBe(true)
    } finally {
      held.forEach((s) => s.destroy())
      await flooded.stop()
    }
  }, 120_000)
})

describe('running out of file descriptors', () => {
  it('keeps accepting once descriptors are free again', async () => {
    const starved = await startInstance({ connections_per_address: 10_000, handshake_seconds: 30 }, { fileLimit: 64 })
    const sockets = []
    try {
      for (let i = 0; i < 100; i += 1) {
        const s = connect({ host: '127.0.0.1', port: starved.port, localAddress: '127.0.0.3' })
        s.on('error', () => {})
        sockets.push(s)
      }
      await waitFor(() => starved.log().includes('accepting connections failed'), { what: 'the service to run out of descriptors' })
      sockets.forEach((s) => s.destroy())
      await waitFor(() => starved.log().includes('accepting connections again'), { what: 'accepting again' })
      expect(await answers(starved.port)).toBe(true)
    } finally {
      sockets.forEach((s) => s.destroy())
      await starved.stop()
    }
  })
})

describe('malformed requests', () => {
  const head = (extra) => Buffer.concat([
    Buffer.from(`GET /rest/v1/menus?select=id HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ${publishableKey}\r\nConnection: close\r\n`),
    extra, Buffer.from('\r\n')])

  it('answers a header value that is not UTF-8 with 400', async () => {
    const answer = await rawExchange(head(Buffer.from([0x58, 0x2d, 0x53, 0x74, 0x6f, 0x72, 0x65, 0x2d, 0x49, 0x64, 0x3a, 0x20, 0xff, 0xfe, 0x0d, 0x0a])))
    expect(answer).toMatch(/^HTTP\/1\.1 400 /)
  })

  it('answers a transfer coding other than chunked with 400 and reads no request out of its body', async () => {
    const body = 'GET /rest/v1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'
    const answer = await rawExchange(`POST /rest/v1/rpc/verify_device_token HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ${publishableKey}\r\n` +
      `Content-Type: application/json\r\nTransfer-Encoding: xchunked\r\n\r\n${body}`)
    expect(answer).toMatch(/^HTTP\/1\.1 400 /)
    expect(answer.match(/HTTP\/1\.1 /g)).toHaveLength(1)
  })
})

describe('the cluster script', () => {
  it('refuses a link planted at its folder in /tmp instead of following it', () => {
    const cluster = join(dirname(fileURLToPath(import.meta.url)), '..', 'cluster.sh')
    const state = mkdtempSync(join(tmpdir(), 'hosted-planted-'))
    const target = mkdtempSync(join(tmpdir(), 'hosted-target-'))
    mkdirSync(join(target, 'inside'))
    const tag = createHash('sha256').update(state).digest('hex').slice(0, 12)
    const planted = `/tmp/mirelund-pg-${tag}`
    const modeBefore = statSync(target).mode
    symlinkSync(target, planted)
    try {
      const run = spawnSync(cluster, ['up', state, '1'], { encoding: 'utf8' })
      expect(run.status).not.toBe(0)
      expect(run.stderr).toContain('not a private folder')
      expect(statSync(target).mode).toBe(modeBefore)
      expect(statSync(target).uid).toBe(process.getuid())
    } finally {
      rmSync(planted, { force: true })
      rmSync(state, { recursive: true, force: true })
      rmSync(target, { recursive: true, force: true })
    }
  })
})
