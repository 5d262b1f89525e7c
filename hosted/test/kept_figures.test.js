// The figures the reports keep of business dates that have ended: every
// report gives the same figures with them as computed live from the rows
// (a read-only transaction keeps nothing and computes everything live),
// also after each kind of write that moves a kept date's figures. Clients
// can neither read nor write them.
import { beforeAll, describe, expect, it } from 'vitest'
import { pairedDevice, signedInClient, sql } from './support.js'

const STORE = '5b1c0de0-0000-4000-8000-0000000000c1'
const CODE = 'MIR-KEPT01'
const OWNER = '5b1c0de0-0000-4000-8000-0000000000c2'

// Three business dates in Korea: 06-01 (08:00-22:00), 06-02 (closed past
// midnight, at 00:40 of 06-03), 06-03 (08:00-22:00); the dates around them
// have no day.
const kst = (at) => `${at}+09`
const WIDE = { p_start: '2026-05-31T00:00:00+09:00', p_end: '2026-06-05T00:00:00+09:00' }
// Cuts 06-01 and 06-03 in part: those parts are computed live next to 06-02 kept.
const PART = { p_start: '2026-06-01T12:00:00+09:00', p_end: '2026-06-03T15:00:00+09:00' }
const DATES = { p_from: '2026-05-31', p_to: '2026-06-04' }

let db
let proofs

beforeAll(async () => {
  sql(`insert into stores (id, name) values ('${STORE}', '보관 매장') on conflict do nothing;
    insert into staff (id, store_id, name, role, pin_hash)
    values ('${OWNER}', '${STORE}', '보관 점주', 'owner', extensions.crypt('1357', extensions.gen_salt('bf'))) on conflict do nothing;
    insert into device_pairing_codes (code_hash, store_id, max_uses, expires_at)
    values (pos_private.digest_hex('${CODE}'), '${STORE}', null, null) on conflict do nothing;
    insert into business_days (store_id, business_date, opened_at, open_cash, closed_at, close_reason, close_cash) values
      ('${STORE}', '2026-06-01', '${kst('2026-06-01 08:00')}', 50000, '${kst('2026-06-01 22:00')}', 'manual', 61000),
      ('${STORE}', '2026-06-02', '${kst('2026-06-02 08:00')}', 50000, '${kst('2026-06-03 00:40')}', 'manual', 70000),
      ('${STORE}', '2026-06-03', '${kst('2026-06-03 08:00')}', 40000, '${kst('2026-06-03 22:00')}', 'manual', 45000);
    insert into manual_sales (store_id, amount, method, staff_id, created_at)
    values ('${STORE}', 12000, 'transfer', '${OWNER}', '${kst('2026-06-01 15:10')}');`)
  order('K1', '2026-06-01 09:15', 'pos', [['아메리카노', 2, 9000]], 'cash')
  order('K2', '2026-06-01 13:40', 'kiosk', [['카페라떼', 1, 5000], ['쿠키', 2, 3000]], 'card')
  order('K3', '2026-06-02 10:05', 'app', [['아메리카노', 1, 4500]], 'easy')
  order('K4', '2026-06-02 18:30', 'pos', [['카페라떼', 2, 10000], ['쿠키', 1, 1500]], 'mixed')
  order('K5', '2026-06-03 00:20', 'pos', [['아메리카노', 3, 13500]], 'cash')
  order('K6', '2026-06-03 11:00', 'kiosk', [['카페라떼', 1, 5000]], 'card')
  order('K7', '2026-06-03 16:45', 'pos', [['쿠키', 4, 6000]], 'cash', 'cancelled')

  ;({ client: db } = await signedInClient({ storeId: null }))
  const device = await pairedDevice(db, CODE)
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: STORE, p_staff_id: OWNER, p_pin: '1357', p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  proofs = { p_device_order_token: device.token, p_operator_token: data.operator_token, p_device_id: device.deviceId, p_staff_id: OWNER }
})

// An order with its lines and one payment (a mixed one pays 2,000 in cash, the rest by card).
function order(number, at, channel, lines, method, status = 'completed') {
  const total = lines.reduce((sum, [, , amount]) => sum + amount, 0)
  const cardInfo = method === 'mixed'
    ? `'${JSON.stringify({ split_payments: [{ method: 'cash', amount: 2000 }, { method: 'card', amount: total - 2000 }] })}'` : 'null'
  sql(`with o as (
      insert into orders (id, store_id, order_number, status, channel, subtotal, discount, total, created_at)
      values (md5('${STORE}${number}')::uuid, '${STORE}', '${number}', '${status}', '${channel}', ${total}, 0, ${total}, '${kst(at)}')
      returning id)
    insert into order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price)
    select o.id, '${STORE}', n, l ->> 0, (l ->> 1)::integer, 0, (l ->> 2)::integer
    from o, jsonb_array_elements('${JSON.stringify(lines)}'::jsonb) with ordinality x(l, n);
    insert into order_payments (order_id, store_id, method, amount, card_info, paid_at)
    values (md5('${STORE}${number}')::uuid, '${STORE}', '${method}', ${total}, ${cardInfo}, '${kst(at)}')`)
}

const orderId = (number) => `md5('${STORE}${number}')::uuid`

const reports = [
  ...[['wide', WIDE], ['part', PART]].flatMap(([what, w]) => [
    [`get_store_settlement ${what}`, 'get_store_settlement', w],
    [`get_period_sales_aggregate ${what}`, 'get_period_sales_aggregate', w],
    [`get_hourly_sales_summary ${what}`, 'get_hourly_sales_summary', w],
    [`get_daily_sales_series ${what}`, 'get_daily_sales_series', w],
    [`get_top_products ${what}`, 'get_top_products', { ...w, p_limit: 10 }],
  ]),
  ['pos_get_daily_tender_channel_breakdown', 'pos_get_daily_tender_channel_breakdown', DATES],
]

// Every report through the interface (keeping and using kept figures).
async function withKept() {
  const answers = {}
  for (const [what, name, args] of reports) {
    const { data, error } = await db.rpc(name, { p_store_id: STORE, ...args, ...proofs })
    expect(error, what).toBeNull()
    answers[what] = data
  }
  return answers
}

// Every report in a read-only transaction: computed live from the rows.
function live() {
  const literal = (v) => (v === null ? 'null' : typeof v === 'number' ? String(v) : `'${v}'`)
  const calls = reports.map(([, name, args]) =>
    `public.${name}(${Object.entries({ p_store_id: STORE, ...args, ...proofs }).map(([k, v]) => `${k} => ${literal(v)}`).join(', ')})`)
  const rows = sql(`select set_config('transaction_read_only', 'on', true); select jsonb_build_array(${calls.join(', ')})::text`)
  const list = JSON.parse(rows.at(-1)[0])
  return Object.fromEntries(reports.map(([what], i) => [what, list[i]]))
}

const keptDates = () => sql(`select business_date from pos_private.kept_date_figures
                             where store_id = '${STORE}' order by business_date`).map(([d]) => d)

describe('kept figures of ended business dates', () => {
  it('give every report the figures computed live, after each write that moves a kept date', async () => {
    expect(keptDates()).toEqual([])
    let before = live()
    expect(await withKept()).toEqual(before)
    expect(keptDates()).toEqual(expect.arrayContaining(['2026-05-31', '2026-06-01', '2026-06-02', '2026-06-03', '2026-06-04']))
    expect(await withKept()).toEqual(before)

    // Each write, with the date it moves (kept before it).
    const writes = [
      ['a partial refund of an order of a closed date', '2026-06-01', `update order_payments set kicc_raw_response =
         '{"cancel_history": [{"requested_amount": 1500, "refund_items": [{"menu_name": "쿠키", "quantity": 1, "amount": 1500}]}]}'
         where order_id = ${orderId('K2')}; update orders set refund_status = 'partial' where id = ${orderId('K2')}`],
      ['a full refund of an order of a closed date', '2026-06-02', `update orders set status = 'refunded' where id = ${orderId('K3')}`],
      ['an order after the close, in the date\'s window', '2026-06-01',
       () => order('K8', '2026-06-01 23:10', 'pos', [['쿠키', 1, 1500]], 'card')],
      ['an order\'s status changed', '2026-06-03', `update orders set status = 'cancelled' where id = ${orderId('K6')}`],
      ['a payment removed', '2026-06-01', `delete from order_payments where order_id = ${orderId('K1')}`],
      ['a manual sale voided', '2026-06-01', `update manual_sales set voided_at = now() where store_id = '${STORE}'`],
      ['a closed date reopened', '2026-06-02', `insert into business_days (store_id, business_date, opened_at, open_cash)
                                                values ('${STORE}', '2026-06-02', '${kst('2026-06-03 09:00')}', 10000)`],
      // Its window now runs to noon of 06-03, over two orders of 06-03.
      ['the reopened date closed later', '2026-06-01',
       `update business_days set closed_at = '${kst('2026-06-03 12:00')}', close_cash = 20000
        where store_id = '${STORE}' and business_date = '2026-06-02' and closed_at is null`],
    ]
    for (const [what, kept, write] of writes) {
      expect(keptDates(), what).toContain(kept)
      if (typeof write === 'string') sql(write)
      else write()
      const after = live()
      expect(after, `${what} moves the figures`).not.toEqual(before)
      expect(await withKept(), what).toEqual(after)
      expect(await withKept(), `${what}, again from the kept figures`).toEqual(after)
      before = after
    }
  })

  it('are not kept when a write the report did not see committed after it read the rows', () => {
    // A report's reading and its keeping, with a sale of 07-01 in between
    // (as from another session): nothing is kept; without one, the dates are.
    const read = () => sql(`drop table if exists pos_private.kept_figures_test_read;
      create table pos_private.kept_figures_test_read as
      select pos_private.read_date_figures('${STORE}', '2026-07-01', '2026-07-02') as r`)
    const keep = () => sql(`select pos_private.keep_date_figures('${STORE}', r) from pos_private.kept_figures_test_read;
      drop table pos_private.kept_figures_test_read`)
    const july = () => keptDates().filter((d) => d.startsWith('2026-07'))
    read()
    order('K9', '2026-07-01 10:00', 'pos', [['아메리카노', 1, 4500]], 'cash')
    keep()
    expect(july()).toEqual([])
    read()
    keep()
    expect(july()).toEqual(['2026-07-01', '2026-07-02'])
    const kept = sql(`select settlement ->> 'net_sales' from pos_private.kept_date_figures
                      where store_id = '${STORE}' and business_date = '2026-07-01'`)
    expect(kept).toEqual([['4500']])
  })

  it('are neither readable nor writable by clients', async () => {
    const read = await db.from('kept_date_figures').select('*')
    expect(read.error?.code).toBe('PGRST205')
    const write = await db.from('kept_date_figures').insert({ store_id: STORE, business_date: '2026-06-09' })
    expect(write.error).not.toBeNull()
    for (const role of ['anon', 'authenticated']) {
      for (const table of ['kept_date_figures', 'kept_figure_changes', 'kept_figure_prunes']) {
        expect(sql(`select has_table_privilege('${role}', 'pos_private.${table}', 'select, insert, update, delete, truncate')`),
               `${role} on ${table}`).toEqual([['f']])
      }
    }
  })
})
