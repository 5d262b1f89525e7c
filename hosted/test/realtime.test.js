// Realtime channels through the client library: subscription statuses,
// postgres_changes fed by the database (old rows included), filters, row
// visibility by role, broadcast between clients, and refused tokens.
import { afterEach, describe, expect, it } from 'vitest'
import { newClient, pairedClient, publishableKey, seed, signToken, signedInClient, sql, url, waitFor } from './support.js'

const otherStore = '5b1c0de0-0000-4000-8000-0000000000f3'
const opened = []

afterEach(async () => {
  await Promise.all(opened.splice(0).map((client) => client.removeAllChannels()))
})

// Subscribes the bindings on a channel and waits for a final status.
async function subscribe(client, name, bind, options) {
  opened.push(client)
  const channel = client.channel(name, options)
  bind(channel)
  const status = await new Promise((resolve) => {
    channel.subscribe((s, err) => {
      if (s !== 'SUBSCRIBED' || !err) resolve(err ? `${s}: ${err.message}` : s)
    })
  })
  return { channel, status }
}

describe.each(['2.0.0', '1.0.0'])('protocol %s', (vsn) => {
  it('delivers inserts, updates with the old row and deletes of the store\'s orders only', async () => {
    const { client } = await pairedClient({ vsn })
    const changes = []
    const { status } = await subscribe(client, `store:${seed.storeId}:bus`, (ch) => {
      for (const event of ['INSERT', 'UPDATE', 'DELETE'])
        ch.on('postgres_changes', { event, schema: 'public', table: 'orders', filter: `store_id=eq.${seed.storeId}` },
          (change) => changes.push(change))
    })
    expect(status).toBe('SUBSCRIBED')

    sql(`insert into stores (id, name) values ('${otherStore}', '다른 매장') on conflict do nothing`)
    const [[id]] = sql(`insert into orders (store_id, order_number, status, channel, total)
                        values ('${seed.storeId}', 'A-101', 'pending', 'kiosk', 6300) returning id`)
    sql(`insert into orders (store_id, order_number) values ('${otherStore}', 'B-1')`)
    sql(`update orders set status = 'ready', updated_at = now() where id = '${id}'`)
    sql(`delete from orders where id = '${id}'`)
    await waitFor(() => changes.length >= 3, { what: 'three changes' })
    await new Promise((r) => setTimeout(r, 200))

    expect(changes.map((c) => [c.eventType, c.table, c.schema])).toEqual([
      ['INSERT', 'orders', 'public'], ['UPDATE', 'orders', 'public'], ['DELETE', 'orders', 'public'],
    ])
    expect(changes[0].new).toMatchObject({ id, order_number: 'A-101', status: 'pending', total: 6300, store_id: seed.storeId })
    expect(changes[1].old).toMatchObject({ id, status: 'pending' })
    expect(changes[1].new).toMatchObject({ id, status: 'ready' })
    expect(changes[2].old).toMatchObject({ id, order_number: 'A-101', status: 'ready' })
    expect(changes.every((c) => c.errors === null && !Number.isNaN(Date.parse(c.commit_timestamp)))).toBe(true)
  })

  it('relays broadcasts to the other clients of the channel, not back to the sender', async () => {
    const name = `store:${seed.storeId}:bus`
    const { client: a } = await pairedClient({ vsn })
    const { client: b } = await pairedClient({ vsn })
    const got = { a: [], b: [] }
    const sub = (client, into) => subscribe(client, name, (ch) => ch.on('broadcast', { event: 'order-recall' }, (m) => into.push(m)))
    const [{ channel: sender }] = await Promise.all([sub(a, got.a), sub(b, got.b)])
    const sent = await sender.send({ type: 'broadcast', event: 'order-recall', payload: { orderNumber: 'A-7', orderLanguage: null } })
    expect(sent).toBe('ok')
    await waitFor(() => got.b.length === 1, { what: 'the broadcast' })
    expect(got.b[0]).toMatchObject({ type: 'broadcast', event: 'order-recall', payload: { orderNumber: 'A-7', orderLanguage: null } })
    await new Promise((r) => setTimeout(r, 100))
    expect(got.a).toEqual([])
  })
})

// Who must neither hear nor speak on a store's topic.
const outsiders = [
  ['the publishable key alone', async () => newClient()],
  ['a signed-in session paired with no store', async () => (await signedInClient()).client],
  ['a session paired with another store', async () => {
    sql(`insert into stores (id, name) values ('${otherStore}', '다른 매장') on conflict do nothing;
         insert into device_pairing_codes (code_hash, store_id, max_uses, expires_at)
         values (pos_private.digest_hex('MIR-TOPIC3'), '${otherStore}', null, null) on conflict do nothing`)
    return (await pairedClient({ code: 'MIR-TOPIC3', storeId: otherStore })).client
  }],
]

describe('a store\'s topic', () => {
  const topic = `store:${seed.storeId}:bus`
  it.each(outsiders)('is refused to %s, which neither hears nor speaks on it', async (_, outsider) => {
    const { client: pos } = await pairedClient()
    const heard = []
    const { channel: posChannel } = await subscribe(pos, topic, (ch) => ch.on('broadcast', { event: 'order-recall' }, (m) => heard.push(m)))
    const intruder = []
    const { channel, status } = await subscribe(await outsider(), topic, (ch) =>
      ch.on('broadcast', { event: 'order-recall' }, (m) => intruder.push(m)))
    expect(status).toMatch(/^CHANNEL_ERROR: .*paired with that store/)
    await channel.send({ type: 'broadcast', event: 'order-recall', payload: { orderNumber: 'X-1' } })
    expect(await posChannel.send({ type: 'broadcast', event: 'order-recall', payload: { orderNumber: 'A-8' } })).toBe('ok')
    await new Promise((r) => setTimeout(r, 300))
    expect([heard, intruder]).toEqual([[], []])
  })

  it('closes at the next heartbeat once the session signed out, and the store\'s broadcasts stop reaching it', async () => {
    const leaving = await pairedClient()
    const { client: staying } = await pairedClient()
    const heard = []
    const statuses = []
    opened.push(leaving.client)
    leaving.client.channel(topic).on('broadcast', { event: 'order-recall' }, (m) => heard.push(m)).subscribe((s) => statuses.push(s))
    await waitFor(() => statuses.includes('SUBSCRIBED'), { what: 'SUBSCRIBED' })
    const { channel } = await subscribe(staying, topic, (ch) => ch.on('broadcast', { event: 'x' }, () => {}))
    // The sign-out goes to the auth service alone; the socket keeps its token.
    const out = await fetch(`${url}/auth/v1/logout?scope=global`, {
      method: 'POST', headers: { apikey: publishableKey, Authorization: `Bearer ${leaving.session.access_token}` } })
    expect(out.status).toBe(204)
    await leaving.client.realtime.sendHeartbeat()
    await waitFor(() => statuses.includes('CLOSED'), { what: 'CLOSED' })
    expect(await channel.send({ type: 'broadcast', event: 'order-recall', payload: { orderNumber: 'A-9' } })).toBe('ok')
    await new Promise((r) => setTimeout(r, 300))
    expect(heard).toEqual([])
  })

  it('closes when a renewed token names a session paired with no store', async () => {
    const { client } = await pairedClient()
    const statuses = []
    opened.push(client)
    client.channel(topic).on('broadcast', { event: 'x' }, () => {}).subscribe((s) => statuses.push(s))
    await waitFor(() => statuses.includes('SUBSCRIBED'), { what: 'SUBSCRIBED' })
    const { session } = await signedInClient()
    await client.realtime.setAuth(session.access_token)
    await waitFor(() => statuses.includes('CLOSED'), { what: 'CLOSED' })
  })
})

describe('a store\'s topic as a private channel', () => {
  const topic = `store:${seed.storeId}:bus`
  const privately = { config: { private: true } }

  it('is joined by the store\'s paired sessions, who hear each other and no public channel of the same topic', async () => {
    const [{ client: first }, { client: second }, { client: publicOne }] = await Promise.all([pairedClient(), pairedClient(), pairedClient()])
    const heard = []
    const heardInPublic = []
    const { channel: sender, status } = await subscribe(first, topic, (ch) => ch.on('broadcast', { event: 'x' }, () => {}), privately)
    expect(status).toBe('SUBSCRIBED')
    expect((await subscribe(second, topic, (ch) => ch.on('broadcast', { event: 'order-recall' }, (m) => heard.push(m)), privately)).status)
      .toBe('SUBSCRIBED')
    await subscribe(publicOne, topic, (ch) => ch.on('broadcast', { event: 'order-recall' }, (m) => heardInPublic.push(m)))
    expect(await sender.send({ type: 'broadcast', event: 'order-recall', payload: { orderNumber: 'A-7' } })).toBe('ok')
    await waitFor(() => heard.length === 1, { what: 'the broadcast' })
    await new Promise((r) => setTimeout(r, 200))
    expect([heard[0].payload, heardInPublic]).toEqual([{ orderNumber: 'A-7' }, []])
  })

  it.each(outsiders)('is refused by the row policies to %s', async (_, outsider) => {
    const { client: pos } = await pairedClient()
    const heard = []
    const { channel: posChannel } = await subscribe(pos, topic, (ch) => ch.on('broadcast', { event: 'order-recall' }, (m) => heard.push(m)), privately)
    const intruder = []
    const { channel, status } = await subscribe(await outsider(), topic, (ch) =>
      ch.on('broadcast', { event: 'order-recall' }, (m) => intruder.push(m)), privately)
    expect(status).toMatch(/^CHANNEL_ERROR: Unauthorized: You do not have permissions to read from this Channel topic/)
    await channel.send({ type: 'broadcast', event: 'order-recall', payload: { orderNumber: 'X-1' } })
    expect(await posChannel.send({ type: 'broadcast', event: 'order-recall', payload: { orderNumber: 'A-8' } })).toBe('ok')
    await new Promise((r) => setTimeout(r, 300))
    expect([heard, intruder]).toEqual([[], []])
  })

  it('admits by the policies on realtime.messages: a topic of another kind is refused even to a paired session', async () => {
    const { client } = await pairedClient()
    const { status } = await subscribe(client, `kitchen:${seed.storeId}`, (ch) => ch.on('broadcast', { event: 'x' }, () => {}), privately)
    expect(status).toMatch(/^CHANNEL_ERROR: Unauthorized/)
    expect(sql(`select policyname, cmd from pg_policies where schemaname = 'realtime' and tablename = 'messages' order by 1`))
      .toEqual([['store_topic_listen', 'SELECT'], ['store_topic_send', 'INSERT']])
  })
})

describe('bindings and visibility', () => {
  it('delivers store updates on "*" and on UPDATE with an id filter to the same client', async () => {
    const { client } = await pairedClient()
    const star = []
    const byId = []
    const { status } = await subscribe(client, `pos-store-name:${seed.storeId}`, (ch) => {
      ch.on('postgres_changes', { event: '*', schema: 'public', table: 'stores' }, (c) => star.push(c))
      ch.on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'stores', filter: `id=eq.${seed.storeId}` }, (c) => byId.push(c))
    })
    expect(status).toBe('SUBSCRIBED')
    sql(`update stores set name = name || ' ' where id = '${seed.storeId}'`)
    sql(`update stores set name = rtrim(name) where id = '${seed.storeId}'`)
    await waitFor(() => star.length === 2 && byId.length === 2, { what: 'both updates on both bindings' })
    expect(byId.map((c) => c.new.name)).toEqual([`${seed.storeName} `, seed.storeName])
    expect(byId[0].old.name).toBe(seed.storeName)
  })

  it('sends staff calls and menu status changes to the store\'s subscribers', async () => {
    const { client } = await pairedClient()
    const calls = []
    const statuses = []
    await subscribe(client, `store:${seed.storeId}:bus`, (ch) => {
      ch.on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'staff_calls', filter: `store_id=eq.${seed.storeId}` }, (c) => calls.push(c))
      ch.on('postgres_changes', { event: '*', schema: 'public', table: 'store_menu_status', filter: `store_id=eq.${seed.storeId}` }, (c) => statuses.push(c))
    })
    sql(`insert into staff_calls (store_id, table_number) values ('${seed.storeId}', '7')`)
    sql(`update store_menu_status set is_sold_out = true where store_id = '${seed.storeId}' and menu_id = 'chamomile'`)
    await waitFor(() => calls.length === 1 && statuses.length === 1, { what: 'the call and the status' })
    expect(calls[0].new).toMatchObject({ status: 'pending', table_number: '7' })
    // Without full old rows the old record carries the key only, as with replication.
    expect(statuses[0].old).toEqual({ store_id: seed.storeId, menu_id: 'chamomile' })
  })

  it('sends nothing of a table the role may not read: the key alone is the anon role', async () => {
    const client = newClient()
    const changes = []
    const { status } = await subscribe(client, 'anon-watch', (ch) =>
      ch.on('postgres_changes', { event: '*', schema: 'public', table: 'menus' }, (c) => changes.push(c)))
    expect(status).toBe('SUBSCRIBED')
    sql(`update menus set sort_order = sort_order where id = 'americano'`)
    await new Promise((r) => setTimeout(r, 400))
    expect(changes).toEqual([])
  })

  it.each([
    ['an unknown table', { event: '*', schema: 'public', table: 'no_such_table' }],
    ['a filter on an unknown column', { event: 'INSERT', schema: 'public', table: 'orders', filter: 'nope=eq.1' }],
    ['a filter of another form', { event: 'INSERT', schema: 'public', table: 'orders', filter: 'store_id=like.x%' }],
  ])('refuses a binding with %s', async (_, binding) => {
    const { client } = await signedInClient()
    const { status } = await subscribe(client, 'bad-binding', (ch) => ch.on('postgres_changes', binding, () => {}))
    expect(status).toMatch(/^CHANNEL_ERROR/)
  })
})

describe('tokens', () => {
  const now = Math.floor(Date.now() / 1000)

  it.each([
    ['an expired token', () => signToken({ role: 'authenticated', sub: crypto.randomUUID(), exp: now - 5 })],
    ['a forged token', () => `${signToken({ role: 'service_role', exp: now + 600 }).slice(0, -4)}AAAA`],
  ])('refuses a join with %s', async (_, token) => {
    const client = newClient()
    await client.realtime.setAuth(token())
    const { status } = await subscribe(client, `store:${seed.storeId}:bus`, (ch) =>
      ch.on('postgres_changes', { event: '*', schema: 'public', table: 'orders' }, () => {}))
    expect(status).toMatch(/^CHANNEL_ERROR: .*token/i)
  })

  it('closes a channel whose renewed token is refused', async () => {
    const { client } = await signedInClient()
    const statuses = []
    opened.push(client)
    const channel = client.channel('renewal')
    channel.on('broadcast', { event: 'x' }, () => {}).subscribe((s) => statuses.push(s))
    await waitFor(() => statuses.includes('SUBSCRIBED'), { what: 'SUBSCRIBED' })
    await client.realtime.setAuth(signToken({ role: 'authenticated', sub: crypto.randomUUID(), exp: now - 5 }))
    await waitFor(() => statuses.includes('CLOSED'), { what: 'CLOSED' })
  })
})
