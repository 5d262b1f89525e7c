// The offline order queue and the terminal journal of a POS in desktop mode:
// a journal record written by the page lands in the native journal and reads
// back; an order taken while the hosted service is gone waits in the queue
// (in the native journal, across a reload) and is stored exactly once when
// the service is back, however often it is replayed.
import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness } from './harness/index.mjs';
import { logIn, pair, SEED } from './harness/session.mjs';

const CASHIER_ID = '5b1c0de0-0000-4000-8000-0000000000a3';
let harness;
let page;

async function openProbe() {
  await page.goto(`${harness.shell.origin}/e2e/probe/index.html`);
  await page.waitForFunction(() => Boolean(window.probe));
}

const nativeLoad = async (scope) => (await harness.native.call('terminal_wal_load', { scope })).ok;
const ordersOf = (clientOrderId) =>
  harness.standIn.rows(`select order_number, total, payment_method from public.orders where client_order_id = '${clientOrderId}'`);

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.open('/');
  await pair(page);
  await openProbe();
});

afterAll(async () => {
  await harness?.stop();
});

describe('the terminal journal from the page', () => {
  it('reaches the native journal and reads back', async () => {
    const record = { version: 1, operationId: `e2e-${randomUUID()}`, note: '아메리카노 2잔', amount: 4000 };
    await page.evaluate((value) => window.probe.writeTerminalWal('gift-redemption', value), record);
    expect(await nativeLoad('gift-redemption')).toEqual(record);
    expect(await page.evaluate(() => window.probe.loadTerminalWal('gift-redemption'))).toEqual(record);

    // Another operation cannot take the scope, nor clear it.
    const refusal = await page.evaluate(() =>
      window.probe.writeTerminalWal('gift-redemption', { operationId: 'someone-else' }).then(
        () => 'written',
        (failure) => String(failure),
      ),
    );
    expect(refusal).toBe(`TERMINAL_WAL_OPERATION_CONFLICT:gift-redemption:${record.operationId}`);
    expect(await page.evaluate(() => window.probe.clearTerminalWal('gift-redemption', 'someone-else'))).toBe(false);
    expect(await page.evaluate((id) => window.probe.clearTerminalWal('gift-redemption', id), record.operationId)).toBe(true);
    expect(await nativeLoad('gift-redemption')).toBeNull();
  });
});

describe('an order taken while the service is gone', () => {
  it('waits across a reload and is stored once when the service is back', async () => {
    const id = randomUUID();
    const entry = {
      id,
      createdAt: new Date().toISOString(),
      params: {
        storeId: SEED.storeId,
        staffId: CASHIER_ID,
        items: [
          { menu_id: 'americano', menu_name: '아메리카노', quantity: 2, unit_price: 2000, total_price: 4000, selected_options: [], special_request: '' },
        ],
        subtotal: 4000,
        discount: 0,
        total: 4000,
        paymentMethod: 'cash',
        userId: null,
        cardInfo: null,
        orderPrefix: 'P',
        pickupType: 'store',
        pagerRequired: false,
        stampCouponIds: [],
        deviceOrderToken: await page.evaluate(() => localStorage.getItem('pos_device_order_token')),
      },
    };

    harness.standIn.outage();
    await page.evaluate((value) => window.probe.addOfflineOrder(value), entry);
    expect(await page.evaluate(() => window.probe.syncOfflineQueue(true))).toEqual({ synced: 0, failed: 1 });
    const queued = await nativeLoad('offline-order-queue');
    expect(queued.orders).toEqual([expect.objectContaining({ id, syncAttempts: 1 })]);
    expect(queued.orders[0].params).not.toHaveProperty('deviceOrderToken');
    expect(queued.orders[0].nextSyncAt).toEqual(expect.any(String));

    await page.reload();
    await page.waitForFunction(() => Boolean(window.probe));
    expect(await page.evaluate(() => window.probe.offlineOrders().map((order) => order.id))).toEqual([id]);
    expect(await page.evaluate(() => window.probe.readOfflineQueueCounts())).toEqual({ pending: 1, review: 0 });
    await harness.shot('offline-01-queued-after-reload');

    harness.standIn.restore();
    expect(ordersOf(id)).toEqual([]);
    // The working screens tell the cashier that one order waits to be sent.
    await page.goto(`${harness.shell.origin}/`);
    await logIn(page, SEED.cashier);
    await page.locator('.layout-banner', { hasText: '안전 저장 주문 1건' }).waitFor();
    await harness.shot('offline-02-banner');
    await openProbe();
    // Not yet due: the automatic round leaves it; the return of the network forces it.
    expect(await page.evaluate(() => window.probe.syncOfflineQueue(false))).toEqual({ synced: 0, failed: 1 });
    expect(await page.evaluate(() => window.probe.syncOfflineQueue(true))).toEqual({ synced: 1, failed: 0 });
    const [stored] = ordersOf(id);
    expect(stored).toMatchObject({ total: 4000, payment_method: 'cash' });
    expect(await nativeLoad('offline-order-queue')).toBeNull();
    expect(await page.evaluate(() => window.probe.offlineOrders())).toEqual([]);

    // A replay of the same order (a lost answer, a second device) finds the first one.
    await page.evaluate((value) => window.probe.addOfflineOrder(value), entry);
    expect(await page.evaluate(() => window.probe.syncOfflineQueue(true))).toEqual({ synced: 1, failed: 0 });
    expect(ordersOf(id)).toEqual([stored]);
    await harness.shot('offline-03-synced');
  });
});
