// A store of its own for the tests of the business day: its owner signed in
// on a paired device, counter sales, the day's open and close, refunds
// through the refund service, and a transaction held open in the database.
import { spawn } from 'node:child_process'
import { expect } from 'vitest'
import { pairedDevice, psql, psqlConnection, signedInClient, sql, sqlAsync, waitFor } from './support.js'

// A store with an owner (PIN 1357) and a pairing code; the owner's operator
// session on a newly paired device of it.
export async function dayStore({ store, owner, code, name }) {
  sql(`insert into stores (id, name) values ('${store}', '${name}') on conflict do nothing;
    insert into staff (id, store_id, name, role, pin_hash)
    values ('${owner}', '${store}', '${name} 점주', 'owner', extensions.crypt('1357', extensions.gen_salt('bf'))) on conflict do nothing;
    insert into device_pairing_codes (code_hash, store_id, max_uses, expires_at)
    values (pos_private.digest_hex('${code}'), '${store}', null, null) on conflict do nothing`)
  return counter({ store, owner, code })
}

// Another counter of the store: a device paired with the code, the owner signed in on it.
export async function counter({ store, owner, code }) {
  const { client: db } = await signedInClient({ storeId: store })
  const device = await pairedDevice(db, code)
  const { data, error } = await db.rpc('create_device_operator_session', {
    p_store_id: store, p_staff_id: owner, p_pin: '1357', p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  if (error || !data?.operator_token) throw new Error(`operator session: ${JSON.stringify(error ?? data)}`)
  const proofs = { p_device_order_token: device.token, p_operator_token: data.operator_token, p_device_id: device.deviceId }
  const rpc = (name, args) => db.rpc(name, { p_store_id: store, ...args, ...proofs })

  const saleArgs = (amount, { method = 'cash', cardInfo = null, ...more } = {}) => ({
    p_store_id: store, p_staff_id: owner,
    p_items: [{ menu_id: null, menu_name: '아메리카노', quantity: 1, unit_price: amount, total_price: amount, selected_options: [] }],
    p_subtotal: amount, p_discount: 0, p_total: amount, p_payment_method: method, p_card_info: cardInfo,
    p_client_order_id: crypto.randomUUID(), p_device_order_token: device.token, p_device_id: device.deviceId, ...more,
  })
  return {
    db, device, proofs, rpc,
    /** A counter sale, in cash unless `method` says otherwise: the order's answer. */
    async sell(amount, options) {
      const { data, error } = await db.rpc('pos_create_order', saleArgs(amount, options))
      expect(error).toBeNull()
      expect(data.success).toBe(true)
      return data
    },
    async open(cash) {
      const { data } = await rpc('pos_daily_open', { p_staff_id: owner, p_opening_cash: cash })
      expect(data).toMatchObject({ success: true })
    },
    /** The close's whole answer. */
    async close(counted) {
      const { data, error } = await rpc('pos_daily_close', { p_staff_id: owner, p_closing_data: { close_cash: counted } })
      expect(error).toBeNull()
      expect(data).toMatchObject({ success: true })
      return data
    },
    /** A refund (or cancel) of the order through the refund service, prepared and finalized. */
    async reverse(orderId, { mode = 'refund', amount, refundItems } = {}) {
      const operationId = crypto.randomUUID()
      const body = {
        orderId, mode, reason: '단순변심', staffId: owner, refundReason: 'change_of_mind', operationId,
        requestFingerprint: `fp-${operationId}`, deviceOrderToken: device.token, operatorToken: proofs.p_operator_token,
        deviceId: device.deviceId, deviceType: 'pos', originPlan: [], originEffects: [],
        ...(amount === undefined ? {} : { amount }), ...(refundItems ? { refundItems } : {}),
      }
      for (const phase of ['prepare', 'finalize']) {
        const { data, error } = await db.functions.invoke('kicc-cancel', { body: { ...body, phase } })
        expect(error).toBeNull()
        expect(data).toMatchObject({ success: true })
      }
    },
  }
}

// A transaction of the superuser left open: `run(statement)` answers once the
// statement has run in it, `end()` commits it.
export async function heldTransaction() {
  const child = spawn(psql, [...psqlConnection, '-v', 'ON_ERROR_STOP=1', '-At', '-q'], { stdio: ['pipe', 'pipe', 'inherit'] })
  let out = ''
  const waiting = []
  child.stdout.on('data', (chunk) => {
    out += chunk
    for (const w of waiting.splice(0)) if (!w()) waiting.push(w)
  })
  let marks = 0
  const run = (statement) => new Promise((resolve, reject) => {
    const mark = `ran-${(marks += 1)}`
    child.once('exit', () => reject(new Error(`psql ended before ${mark}: ${out}`)))
    waiting.push(() => (out.includes(mark) ? (resolve(), true) : false))
    child.stdin.write(`${statement};\n\\echo ${mark}\n`)
  })
  await run('begin')
  return {
    run,
    end: () => new Promise((resolve) => {
      child.once('exit', resolve)
      child.stdin.end('commit;\n')
    }),
  }
}

// Waits until a transaction waits for the advisory lock `key` (a bigint, as text or number).
export function waitForLockWaiter(key, what = `a waiter for lock ${key}`) {
  return waitFor(() => sql(`select exists (select 1 from pg_locks where locktype = 'advisory' and not granted
    and ((classid::bigint << 32) | objid::bigint) = ${key})`)[0][0] === 't', { timeoutMs: 30_000, what })
}

let gates = 0

/**
 * A counter cash sale of `amount` in a transaction of its own that stops where
 * the test says, until the test lets it go: at 'before' it has begun and not
 * yet created its order, at 'after' it has created its order (and taken the
 * drawer) and not yet committed. `waiting()` answers once it waits there,
 * `go()` lets it go on, `done` ends with its transaction.
 */
export async function pausedSale({ store, owner, device, amount, stop }) {
  gates += 1
  const gate = 7_340_000_000 + gates
  const holder = await heldTransaction()
  await holder.run(`select pg_advisory_xact_lock(${gate})`)
  const items = JSON.stringify([{ menu_id: null, menu_name: '아메리카노', quantity: 1, unit_price: amount, total_price: amount, selected_options: [] }])
  const wait = `select pg_advisory_xact_lock(${gate});`
  const done = sqlAsync(`begin; select 1; ${stop === 'before' ? wait : ''}
    select public.pos_create_order(p_store_id => '${store}', p_staff_id => '${owner}', p_items => '${items}',
      p_subtotal => ${amount}, p_discount => 0, p_total => ${amount}, p_payment_method => 'cash',
      p_client_order_id => '${crypto.randomUUID()}', p_device_order_token => '${device.token}', p_device_id => '${device.deviceId}');
    ${stop === 'after' ? wait : ''} commit;`)
  return { waiting: () => waitForLockWaiter(gate, `the sale to wait ${stop} its order`), go: () => holder.end(), done }
}
