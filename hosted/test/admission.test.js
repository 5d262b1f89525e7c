// Who a request counts as when it waits for the database: the store and
// device its session is paired with, never what its body names; a caller
// without a paired session waits in a lane of its own, a share of each
// client address, behind the shops; and a request whose key, token or body
// cannot be run is answered before it takes anybody's turn. Tried on another
// instance of the service with small shares and a short wait (500 ms), with
// a procedure and a table that take 3 s.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { httpsRequest, json, startInstance } from './attackers.js'
import { otherStore, pairedClient, seed, signToken, signedInClient, sql, waitFor } from './support.js'

let instance
const bearer = (session) => ({ Authorization: `Bearer ${session.access_token}` })

beforeAll(async () => {
  sql(`create or replace function public.admission_test_pause(p_store_id uuid default null, p_device_order_token text default null)
         returns void language sql as 'select pg_sleep(3)';
       grant execute on function public.admission_test_pause(uuid, text) to anon, authenticated;
       create table if not exists public.admission_test_slow_rows (id integer primary key);
       insert into public.admission_test_slow_rows values (1) on conflict do nothing;
       alter table public.admission_test_slow_rows enable row level security;
       drop policy if exists slow on public.admission_test_slow_rows;
       create policy slow on public.admission_test_slow_rows for select using ((select true from pg_sleep(3)));
       grant select on public.admission_test_slow_rows to anon, authenticated`)
  instance = await startInstance({
    connections_per_session: 2, connections_per_device: 1, connections_per_store: 2, unpaired_connections: 2,
    read_connections: 3, connection_wait_ms: 500, statement_timeout_ms: 5000, read_statement_timeout_ms: 5000,
  })
})

afterAll(async () => {
  await instance?.stop()
  sql(`drop function if exists public.admission_test_pause(uuid, text); drop table if exists public.admission_test_slow_rows`)
})

const pause = (headers, body, localAddress) => httpsRequest({
  port: instance.port, method: 'POST', path: '/rest/v1/rpc/admission_test_pause', headers, localAddress,
  body: typeof body === 'string' ? body : JSON.stringify(body),
})
const slowRead = (headers, localAddress) =>
  httpsRequest({ port: instance.port, path: '/rest/v1/admission_test_slow_rows?select=id', headers, localAddress })

// Resolves once `count` statements naming `what` run in the database.
const running = (what, count) => waitFor(() => Number(sql(`select count(*) from pg_stat_activity
  where state = 'active' and query like '%${what}%' and pid <> pg_backend_pid()`)[0][0]) >= count,
{ what: `${count} of ${what} running` })

describe('a call counts as its session\'s store', () => {
  const b = otherStore('5b1c0de0-0000-4000-8000-0000000000d1')

  it('charges calls naming store A to the store B their sessions are paired with', async () => {
    const own = await pairedClient()
    const others = await Promise.all([1, 2, 3].map(() => pairedClient({ code: b.code, storeId: b.id })))
    const named = others.map(({ session, device }) => pause(bearer(session), { p_store_id: seed.storeId, p_device_order_token: device.token }))
    await running('admission_test_pause', 2)
    const mine = await pause(bearer(own.session), { p_store_id: seed.storeId, p_device_order_token: own.device.token })
    expect(mine.status).toBe(204)
    expect((await Promise.all(named)).map((r) => r.status).sort()).toEqual([204, 204, 504])
  })

  it('counts the sessions paired through one device as that device', async () => {
    const first = await pairedClient({ code: b.code, storeId: b.id })
    const { client, session } = await signedInClient({ storeId: b.id })
    const bound = await client.rpc('pos_bind_session_store', {
      p_store_id: b.id, p_device_order_token: first.device.token, p_device_id: first.device.deviceId })
    expect(bound.data).toMatchObject({ success: true })
    const answers = await Promise.all([first.session, session].map((s) => pause(bearer(s), {})))
    expect(answers.map((r) => r.status).sort()).toEqual([204, 504])
  })

  it('refuses with 400 a body naming a member twice, however it is spelt, before it runs', async () => {
    const { session } = await pairedClient({ code: b.code, storeId: b.id })
    const twice = await pause(bearer(session), `{"p_store_id":"${seed.storeId}","p\\u005fstore_id":"${b.id}"}`)
    expect([twice.status, json(twice).code]).toEqual([400, 'PGRST102'])
    const fn = await httpsRequest({ port: instance.port, method: 'POST', path: '/functions/v1/kicc-cancel', headers: bearer(session),
      body: `{"phase":"prepare","phase":"finalize"}` })
    expect([fn.status, json(fn)]).toEqual([400, { error: 'INVALID_JSON' }])
  })

  it('answers a call without a key, or with a token that does not hold, before it waits for a place', async () => {
    const [first, second, third] = await Promise.all([pairedClient(), pairedClient(), pairedClient()])
    const body = { p_store_id: seed.storeId }
    const held = [pause(bearer(first.session), body), pause(bearer(second.session), body)]
    await running('admission_test_pause', 2)
    const forged = `${signToken({ role: 'authenticated', sub: first.session.user.id, exp: Math.floor(Date.now() / 1000) + 600 }).slice(0, -4)}AAAA`
    // The store's share is taken: a call that waits for a place is answered 504.
    const answers = await Promise.all([pause({ apikey: '' }, body), pause({ apikey: 'sb_publishable_made_up' }, body),
      pause({ Authorization: `Bearer ${forged}` }, body), pause(bearer(third.session), body)])
    expect(answers.map((r) => r.status)).toEqual([401, 401, 401, 504])
    expect((await Promise.all(held)).map((r) => r.status)).toEqual([204, 204])
  })
})

describe('callers without a paired session', () => {
  it('run their calls one of each address at a time, in a lane of their own', async () => {
    const own = await pairedClient()
    const strangers = await Promise.all([1, 2, 3, 4].map(async () => (await signedInClient()).session))
    const fromX = strangers.slice(0, 3).map((s) => pause(bearer(s), { p_store_id: seed.storeId }, '127.0.0.31'))
    await running('admission_test_pause', 1)
    const fromY = await pause(bearer(strangers[3]), { p_store_id: seed.storeId }, '127.0.0.32')
    const mine = await pause(bearer(own.session), { p_store_id: seed.storeId, p_device_order_token: own.device.token })
    expect([fromY.status, mine.status]).toEqual([204, 204])
    expect((await Promise.all(fromX)).map((r) => r.status).sort()).toEqual([204, 504, 504])
  })

  it('read tables one of each address at a time, and after the paired sessions', async () => {
    const own = await pairedClient()
    const strangers = await Promise.all([1, 2, 3, 4].map(async () => (await signedInClient()).session))
    const fromX = strangers.slice(0, 3).map((s) => slowRead(bearer(s), '127.0.0.41'))
    await running('admission_test_slow_rows', 1)
    const fromY = slowRead(bearer(strangers[3]), '127.0.0.42')
    await running('admission_test_slow_rows', 2)
    const mine = await slowRead(bearer(own.session))
    expect([mine.status, JSON.parse(mine.body)]).toEqual([200, [{ id: 1 }]])
    expect((await fromY).status).toBe(200)
    expect((await Promise.all(fromX)).map((r) => r.status).sort()).toEqual([200, 504, 504])
  })
})
