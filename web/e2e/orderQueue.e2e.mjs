// The order queue of a logged-in POS against the stand-in, a pseudo-terminal
// kitchen printer and the LAN bus relay: an app order stored in the database
// shows on the queue screen, prints its kitchen ticket once and is accepted,
// made and picked up; a kiosk on the LAN bus announcing its order gets one
// acknowledgement; a staff call shows as a toast and is acknowledged.
import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, waitUntil } from './harness/index.mjs';
import { logIn, pair, SEED } from './harness/session.mjs';

let harness;
let page;

const sql = (statement) => harness.standIn.sql(statement);
const statusOf = (id) => harness.standIn.rows(`select status from public.orders where id = '${id}'`)[0]?.status;

/** Stores an order as another channel's device would: the row, its line and its payment. */
function storeOrder({ id, number, channel, clientOrderId = null, phone = null, total = 9000, pager = null }) {
  sql(`insert into public.orders (id, store_id, order_number, display_number, client_order_id, status, channel, pickup_type,
         table_number, customer_name, customer_phone, total, subtotal, payment_method)
       values ('${id}', '${SEED.storeId}', '${number}', '${number}', ${clientOrderId ? `'${clientOrderId}'` : 'null'}, 'pending',
         '${channel}', ${pager ? `'store', '${pager}'` : "'takeout', null"}, ${phone ? "'정하늘'" : 'null'}, ${phone ? `'${phone}'` : 'null'}, ${total}, ${total}, 'card');
       insert into public.order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price, selected_options)
       values ('${id}', '${SEED.storeId}', 1, '카페라떼', 2, ${total / 2}, ${total}, '[{"name": "ICE"}]');
       insert into public.order_payments (order_id, store_id, method, amount) values ('${id}', '${SEED.storeId}', 'card', ${total});`);
}

/** Waits until nothing more has reached the printer for a while; answers its bytes. */
async function settledBytes(port, quietMs = 1_500) {
  let seen = -1;
  let since = Date.now();
  await waitUntil(
    () => {
      const length = harness.printers.received(port).length;
      if (length !== seen) {
        seen = length;
        since = Date.now();
      }
      return length > 0 && Date.now() - since >= quietMs;
    },
    `quiet ${port}`,
    30_000,
    100,
  );
  return Buffer.from(harness.printers.received(port));
}

const occurrences = (bytes, text) => bytes.toString('latin1').split(text).length - 1;

/**
 * A kiosk as a second client of the relay, in a page of its own (the relay
 * takes pages of the interface's origin), announcing its order as a kiosk
 * does: again every 2 s until it is answered. Answers the kiosk's page, whose
 * `window.acks` gathers the acknowledgements.
 */
async function announceOnBus(payload) {
  const kiosk = await page.context().newPage();
  await kiosk.goto(`${harness.shell.origin}/e2e/probe/index.html`);
  await kiosk.evaluate(
    (envelope) =>
      new Promise((resolve, reject) => {
        window.acks = [];
        const socket = new WebSocket('ws://127.0.0.1:8787/ws');
        socket.onmessage = (message) => {
          const data = JSON.parse(message.data);
          if (data.type === 'order_created_ack') window.acks.push(data.payload);
        };
        socket.onopen = () => {
          const send = () => window.acks.length === 0 && socket.send(JSON.stringify({ ...envelope, sentAt: new Date().toISOString() }));
          send();
          const timer = setInterval(() => (window.acks.length ? clearInterval(timer) : send()), 2_000);
          resolve();
        };
        socket.onerror = () => reject(new Error('no bus'));
      }),
    { eventId: randomUUID(), type: 'order_created', storeId: SEED.storeId, source: 'kiosk-e2e', payload },
  );
  return kiosk;
}

const card = (number) => page.locator('.queue-card', { has: page.locator('.queue-card-number', { hasText: new RegExp(`^${number}$`) }) });

beforeAll(async () => {
  harness = await startHarness({ printers: ['COM1'], lanBus: true });
  await harness.native.call('set_printer_config', {
    printers: [{ port: 'COM1', baud_rate: 115200, receipt: true, kitchen: true }],
  });
  page = await harness.open('/');
  await pair(page);
  await logIn(page, SEED.cashier);
  await page.getByRole('link', { name: /주문내역/ }).click();
  await page.locator('[data-screen="queue"]').waitFor();
});

afterAll(async () => {
  await harness?.stop();
});

describe('the order queue', () => {
  it('shows the seed orders by status without ticketing them', async () => {
    await card('A-001').waitFor();
    await card('K-001').waitFor();
    expect(await page.locator('[data-column="pending"] .queue-card-number').allTextContents()).toContain('A-001');
    expect(await page.locator('[data-column="completed"] .queue-card-number').allTextContents()).toContain('K-001');
    await harness.shot('queue-seed');
    await new Promise((resolve) => setTimeout(resolve, 6_000));
    const printed = Buffer.from(harness.printers.received('COM1'));
    expect([occurrences(printed, 'A-001'), occurrences(printed, 'K-001')]).toEqual([0, 0]);
  });

  it('tickets a new app order once, and accepts, makes and hands it over', async () => {
    const id = randomUUID();
    storeOrder({ id, number: 'A-101', channel: 'app', phone: '01098765432' });
    await card('A-101').waitFor({ timeout: 15_000 });
    const ticket = await settledBytes('COM1');
    const perTicket = occurrences(ticket, 'A-101');
    expect(perTicket).toBeGreaterThan(0);
    // The customer's phone reaches paper masked.
    expect(ticket.toString('latin1')).toContain('010-****-5432');
    expect(ticket.toString('latin1')).not.toContain('9876');
    await harness.shot('queue-new-app-order');

    // Later polls and the realtime copy print nothing more.
    await new Promise((resolve) => setTimeout(resolve, 11_000));
    expect(occurrences(Buffer.from(harness.printers.received('COM1')), 'A-101')).toBe(perTicket);

    await card('A-101').getByRole('button', { name: '접수' }).click();
    await page.getByRole('dialog', { name: '예상시간 설정' }).getByRole('button', { name: '10분' }).click();
    await waitUntil(() => statusOf(id) === 'accepted', 'accepted in the database');
    await expect.poll(() => card('A-101').getByRole('button', { name: '접수' }).count()).toBe(0);

    await card('A-101').getByRole('button', { name: '완료' }).click();
    await waitUntil(() => statusOf(id) === 'ready', 'ready in the database');
    await page.locator('[data-column="completed"]').locator('.queue-card-number', { hasText: 'A-101' }).waitFor();
    await harness.shot('queue-app-order-ready');

    await card('A-101').getByRole('button', { name: '픽업완료' }).click();
    await waitUntil(() => statusOf(id) === 'completed', 'completed in the database');
    await expect.poll(() => card('A-101').count()).toBe(0);
    expect(occurrences(Buffer.from(harness.printers.received('COM1')), 'A-101')).toBe(perTicket);
  });

  it('answers a kiosk announcing its order on the LAN bus once, and tickets it once', async () => {
    harness.printers.clear('COM1');
    const id = randomUUID();
    const clientOrderId = randomUUID();
    storeOrder({ id, number: 'K-202', channel: 'kiosk', clientOrderId, total: 4500, pager: '7' });
    const kiosk = await announceOnBus({
      clientOrderId,
      orderNumber: 'K-202',
      channel: 'kiosk',
      pickupType: 'store',
      tableNumber: '7',
      items: [{ name: '카페라떼', qty: 2, options: 'ICE' }],
      totalAmount: 4500,
      paymentMethod: 'card',
      createdAt: new Date().toISOString(),
    });
    const acksOf = () => kiosk.evaluate(() => window.acks);
    await waitUntil(async () => (await acksOf()).length > 0, 'order_created_ack', 20_000);
    await new Promise((resolve) => setTimeout(resolve, 6_000));
    const acks = await acksOf();
    await kiosk.close();
    expect(acks).toHaveLength(1);
    expect(acks[0]).toMatchObject({ clientOrderId, orderNumber: 'K-202', accepted: true });
    expect(['DISPLAYED_AND_TICKETED', 'ALREADY_DISPLAYED_AND_TICKETED']).toContain(acks[0].detail);
    await card('K-202').waitFor();
    const ticket = await settledBytes('COM1');
    expect(occurrences(ticket, 'K-202')).toBeGreaterThan(0);
    const perTicket = occurrences(ticket, 'K-202');
    await new Promise((resolve) => setTimeout(resolve, 6_000));
    expect(occurrences(Buffer.from(harness.printers.received('COM1')), 'K-202')).toBe(perTicket);
    await harness.shot('queue-lan-order');
  });

  it('shows and tickets a paid kiosk order the database does not hold yet, marked until the kiosk stores it', async () => {
    harness.printers.clear('COM1');
    const clientOrderId = randomUUID();
    // The kiosk lost the internet but reaches the POS: its order is not stored yet.
    const kiosk = await announceOnBus({
      clientOrderId,
      orderNumber: 'K-303',
      channel: 'kiosk',
      pickupType: 'store',
      tableNumber: '9',
      items: [{ name: '카페라떼', qty: 1, options: '' }],
      totalAmount: 4500,
      paymentMethod: 'card',
      createdAt: new Date().toISOString(),
    });
    const acksOf = () => kiosk.evaluate(() => window.acks);
    await waitUntil(async () => (await acksOf()).length > 0, 'order_created_ack', 20_000);
    expect((await acksOf())[0]).toMatchObject({ clientOrderId, accepted: true, detail: 'DISPLAYED_AND_TICKETED' });
    await kiosk.close();
    await card('K-303').getByText('서버 확인 전').waitFor();
    const ticket = await settledBytes('COM1');
    const perTicket = occurrences(ticket, 'K-303');
    expect(perTicket).toBeGreaterThan(0);
    await harness.shot('queue-lan-order-unconfirmed');
    // Polls that do not carry it leave it on the board past its first 10 s.
    await new Promise((resolve) => setTimeout(resolve, 12_000));
    await card('K-303').getByText('서버 확인 전').waitFor();

    // Back online, the kiosk stores it: the board keeps it, confirmed, and the kitchen gets no second ticket.
    storeOrder({ id: randomUUID(), number: 'K-303', channel: 'kiosk', clientOrderId, total: 4500, pager: '9' });
    await expect.poll(() => card('K-303').getByText('서버 확인 전').count(), { timeout: 20_000 }).toBe(0);
    expect(await card('K-303').count()).toBe(1);
    await new Promise((resolve) => setTimeout(resolve, 6_000));
    expect(occurrences(Buffer.from(harness.printers.received('COM1')), 'K-303')).toBe(perTicket);
  });

  it('shows a staff call and acknowledges it in the database', async () => {
    const id = randomUUID();
    sql(`insert into public.staff_calls (id, store_id, table_number) values ('${id}', '${SEED.storeId}', '4')`);
    const toast = page.locator('.layout-toast-call');
    await toast.waitFor({ timeout: 35_000 });
    expect(await toast.textContent()).toContain('고객이 직원을 호출했습니다');
    await harness.shot('queue-staff-call');
    await toast.getByRole('button', { name: '확인' }).click();
    await waitUntil(
      () => harness.standIn.rows(`select status from public.staff_calls where id = '${id}'`)[0]?.status === 'acknowledged',
      'acknowledged call',
    );
    await expect.poll(() => toast.count()).toBe(0);
  });
});
