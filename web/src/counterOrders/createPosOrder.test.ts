import { describe, expect, it, vi } from 'vitest';
import { learnPagerNumber, lookUpPagerNumber } from '../orders/pagerRegistry';
import { flushPromises } from '../testkit/fakeClock';
import type { OfflineOrderEntry } from '../offline/offlineEntries';
import type { CreatePosOrderArgs } from '../ordering/checkout';
import {
  createPosOrder,
  GIFT_GATE_ERROR,
  GIFT_UNREACHABLE_ERROR,
  offlineDisplayNumber,
  OFFLINE_SAVE_FAILED_ERROR,
  PAGER_ASSIGNMENT_PENDING,
  replayOfflineOrder,
  type CreatePosOrderDeps,
  type Rpc,
} from './createPosOrder';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const CLIENT = '11111111-2222-4333-8444-555555555555';
const FETCH_FAILED = { data: null, error: { message: 'TypeError: Failed to fetch' } };

const args = (fields: Partial<CreatePosOrderArgs> = {}): CreatePosOrderArgs => ({
  items: [{ menu_id: 'americano', menu_name: '아메리카노', quantity: 1, unit_price: 3000, total_price: 3000, selected_options: [], special_request: '' }],
  subtotal: 3000,
  discount: 0,
  total: 3000,
  paymentMethod: 'cash',
  pickupType: 'store',
  cardInfo: null,
  clientOrderId: CLIENT,
  inumberRedemption: null,
  barcodeCode: null,
  printedCode: null,
  userCouponCode: null,
  stampCouponIds: [],
  skipKitchenPrint: false,
  ...fields,
});

const snapshot = (orderId: string) => ({
  version: 2,
  order_id: orderId,
  order_number: 'A007',
  display_number: '007',
  captured_at: '2026-12-17T07:00:00.000Z',
  pricing: { version: 1, items: [{ name: '아메리카노', qty: 1, unitPrice: 3000 }], subtotal: 3000, discount: 0, discountLines: [], total: 3000 },
  payments: [],
});
const created = { success: true, order_id: 'order-1', order_number: 'A007', display_number: '007', receipt_snapshot: snapshot('order-1') };

function setUp(rpc: Rpc, fields: Partial<CreatePosOrderDeps> = {}) {
  const offline: OfflineOrderEntry[] = [];
  const listed: Array<{ id: string; clientOrderId?: string; skip: boolean }> = [];
  const deps: CreatePosOrderDeps = {
    rpc,
    context: { storeId: STORE, staffId: 'staff-1', deviceOrderToken: 'token', operatorToken: 'operator', deviceId: 'device-1' },
    isOffline: () => false,
    orderPrefix: () => 'A',
    pagerEnabled: async () => false,
    addOfflineOrder: async (entry) => void offline.push(entry),
    usedDisplayNumbers: () => new Set(),
    addCounterOrder: async (order, clientOrderId, skip) => {
      listed.push({ id: order.id, clientOrderId, skip });
      return true;
    },
    openPagerDialog: async () => null,
    prepaidKitchenTicketOff: () => false,
    randomUUID: () => CLIENT,
    random: () => 0.5,
    sleep: async () => undefined,
    ...fields,
  };
  return { deps, offline, listed };
}

describe('counter order creation', () => {
  it('commits once and answers the display number with the server snapshot', async () => {
    const rpc = vi.fn<Rpc>(async () => ({ data: created, error: null }));
    const { deps, offline, listed } = setUp(rpc);
    const result = await createPosOrder(args({ paymentMethod: 'easy' }), deps);
    expect(result).toMatchObject({ success: true, orderNumber: '007', orderId: 'order-1', clientOrderId: CLIENT });
    expect(result.receiptSnapshot?.order_id).toBe('order-1');
    expect(rpc).toHaveBeenCalledTimes(1);
    expect(rpc.mock.calls[0]![1]).toMatchObject({ p_payment_method: 'card', p_client_order_id: CLIENT, p_order_prefix: 'A', p_operator_token: 'operator' });
    expect((rpc.mock.calls[0]![1].p_items as Array<{ menu_id: unknown }>)[0]!.menu_id).toBeNull();
    expect(offline).toEqual([]);
    expect(listed).toEqual([{ id: '007', clientOrderId: CLIENT, skip: false }]);
  });

  it('recovers a commit whose answer was lost by its client order id, queueing nothing offline', async () => {
    const rpc = vi.fn<Rpc>(async (name) =>
      name === 'pos_create_order'
        ? FETCH_FAILED
        : { data: { id: 'order-1', channel: 'pos', total: 3000, order_number: 'A007', display_number: '007', receipt_snapshot: snapshot('order-1') }, error: null },
    );
    const { deps, offline } = setUp(rpc);
    const result = await createPosOrder(args(), deps);
    expect(result).toMatchObject({ success: true, orderNumber: '007', orderId: 'order-1' });
    expect(rpc.mock.calls.map(([name]) => name)).toEqual(['pos_create_order', 'pos_read_order']);
    expect(offline).toEqual([]);
  });

  it.each([
    ['committed', () => ({ data: created, error: null }), ['order-1']],
    ['kept offline', () => FETCH_FAILED, [CLIENT, 'OFF-500']],
  ] as const)('makes a pager look-up of a %s order wait for the pager entry', async (_, answer, keys) => {
    const rpc = vi.fn<Rpc>(async (name) => (name === 'pos_create_order' ? answer() : { data: null, error: null }));
    let enter!: (number: number | null) => void;
    const { deps } = setUp(rpc, { pagerEnabled: async () => true, openPagerDialog: () => new Promise((resolve) => (enter = resolve)) });
    await createPosOrder(args(), deps);
    let settled = 0;
    const lookUps = keys.map((key) => lookUpPagerNumber(key).then((number) => ((settled += 1), number)));
    await flushPromises();
    expect(settled).toBe(0);
    for (const key of keys) learnPagerNumber(key, 12);
    enter(12);
    expect(await Promise.all(lookUps)).toEqual(keys.map(() => 12));
  });

  it('queues an order whose outcome stays unknown under the same id with an OFF number', async () => {
    const rpc = vi.fn<Rpc>(async (name) => (name === 'pos_create_order' ? FETCH_FAILED : { data: null, error: null }));
    const { deps, offline, listed } = setUp(rpc);
    const result = await createPosOrder(args(), deps);
    expect(result).toEqual({ success: true, orderNumber: 'OFF-500', offline: true, kitchenTicketPrinted: true, clientOrderId: CLIENT });
    expect(offline).toHaveLength(1);
    expect(offline[0]).toMatchObject({ id: CLIENT, params: { total: 3000, offlineDisplayNumber: 'OFF-500', pagerRequired: false } });
    expect(listed).toEqual([{ id: 'OFF-500', clientOrderId: CLIENT, skip: false }]);
  });

  it('refuses a recovered row that is not this order', async () => {
    const rpc = vi.fn<Rpc>(async (name) =>
      name === 'pos_create_order' ? FETCH_FAILED : { data: { id: 'x', channel: 'pos', total: 9999 }, error: null },
    );
    const { deps, offline } = setUp(rpc);
    const result = await createPosOrder(args(), deps);
    // The lookup failed, so the outcome is unknown: kept durably, never claimed as that row.
    expect(result).toMatchObject({ success: true, offline: true });
    expect(offline).toHaveLength(1);
  });

  it('answers a failure the database gave and a failed durable save as such', async () => {
    const refused = setUp(async () => ({ data: { success: false, error: 'INVALID_TOTAL' }, error: null }));
    expect(await createPosOrder(args(), refused.deps)).toEqual({ success: false, error: 'INVALID_TOTAL', clientOrderId: CLIENT });
    expect(refused.listed).toEqual([]);

    const unsaved = setUp(async () => FETCH_FAILED, {
      isOffline: () => true,
      addOfflineOrder: async () => {
        throw new Error('disk full');
      },
    });
    expect(await createPosOrder(args(), unsaved.deps)).toEqual({
      success: false,
      commitAmbiguous: true,
      clientOrderId: CLIENT,
      error: OFFLINE_SAVE_FAILED_ERROR,
    });
    expect(unsaved.listed).toEqual([]);
  });

  it('never queues a gift-voucher order and refuses one whose approval record is incomplete', async () => {
    const redemption = { alreadyRedeemed: true, couponNum: 'C1', compCode: 'K', couponType: 'A', amount: 3000, brandAuthCode: 'B', originalAuthCode: 'O', resultCode: '0000' };
    const audit = { status: 'record_only_pending', coupon_num: 'C1', comp_code: 'K', coupon_type: 'A', amount: 3000, brand_auth_code: 'B', original_auth_code: 'O', result_code: '0000' };
    const gift = (cardInfo: unknown) => args({ inumberRedemption: redemption as never, cardInfo });
    const offline = setUp(async () => FETCH_FAILED, { isOffline: () => true });
    expect(await createPosOrder(gift({ inumber_redemption_audit: audit }), offline.deps)).toEqual({ success: false, error: GIFT_UNREACHABLE_ERROR });
    expect(offline.offline).toEqual([]);
    const rpc = vi.fn<Rpc>();
    expect(await createPosOrder(gift({ inumber_redemption_audit: { ...audit, amount: 2000 } }), setUp(rpc).deps)).toEqual({
      success: false,
      error: GIFT_GATE_ERROR,
    });
    expect(rpc).not.toHaveBeenCalled();
  });

  it('leaves the kitchen ticket out for a held order already sent and a prepaid order with tickets off', async () => {
    const answer = async () => ({ data: created, error: null });
    const held = setUp(answer);
    await createPosOrder(args({ skipKitchenPrint: true }), held.deps);
    const prepaid = setUp(answer, { prepaidKitchenTicketOff: () => true });
    await createPosOrder(args({ paymentMethod: 'store_prepaid' }), prepaid.deps);
    expect([held.listed[0]!.skip, prepaid.listed[0]!.skip]).toEqual([true, true]);
  });
});

describe('offline display numbers', () => {
  it('draws again while the number is queued or shown', () => {
    const draws = [0.5, 0.5, 0.1];
    const random = () => draws.shift() ?? 0;
    expect(offlineDisplayNumber(random, new Set(['OFF-500']))).toBe('OFF-100');
    const all = new Set(Array.from({ length: 998 }, (_, i) => `OFF-${String(i + 1).padStart(3, '0')}`));
    expect(offlineDisplayNumber(() => 0, all)).toBe('OFF-999');
  });
});

describe('offline replay', () => {
  const entry = (params: Record<string, unknown> = {}): OfflineOrderEntry => ({
    id: CLIENT,
    createdAt: '2026-12-17T07:00:00.000Z',
    params: { storeId: STORE, staffId: 'staff-1', items: [], subtotal: 3000, discount: 0, total: 3000, paymentMethod: 'cash', ...params },
    syncAttempts: 0,
  });
  const context = { storeId: STORE, staffId: 'staff-1', deviceOrderToken: 'token', operatorToken: 'operator', deviceId: 'device-1' };

  it('creates the order under the queued id and waits for a pager number when one is required', async () => {
    const rpc = vi.fn<Rpc>(async (name) =>
      name === 'pos_create_order'
        ? { data: { success: true, order_id: 'order-1', order_number: 'A008' }, error: null }
        : { data: { success: true, pager_number: 7, table_number: '7' }, error: null },
    );
    expect(await replayOfflineOrder(entry(), rpc, context)).toMatchObject({ success: true, orderNumber: 'A008' });
    expect(rpc.mock.calls[0]![1]).toMatchObject({ p_client_order_id: CLIENT, p_device_order_token: 'token', p_used_points: 0, p_operator_token: 'operator' });
    expect(await replayOfflineOrder(entry({ pagerRequired: true }), rpc, context)).toEqual({ success: false, error: PAGER_ASSIGNMENT_PENDING });
    expect(await replayOfflineOrder(entry({ pagerRequired: true, pagerNumber: 7 }), rpc, context)).toMatchObject({ success: true });
    expect(rpc.mock.calls.at(-1)![1]).toMatchObject({ p_order_id: 'order-1', p_pager_number: 7 });
  });
});
