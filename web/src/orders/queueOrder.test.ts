import { markNoPagerNumber, learnPagerNumber, waitForPagerNumber } from './pagerRegistry';
import { maskedOrderPhone, orderTypeText, pagerNumberOf, queueOrderFromLan, queueOrderFromRow } from './queueOrder';
import { useFakeClock } from '../testkit/fakeClock';

it.each([
  ['7', 7],
  ['07', 7],
  [' 9999 ', 9999],
  ['0', null],
  ['10000', null],
  ['12a', null],
  ['', null],
])('the text %j is the pager number %j', (text, number) => {
  expect(pagerNumberOf(text)).toBe(number);
})

it.each([
  ['pos', 'store', '12', 12],
  ['kiosk', 'takeout', '3', 3],
  ['pos', 'table', '12', null],
  ['app', 'store', '12', null],
  ['kiosk', 'store', '테이블', null],
])('a %s order picked up as %s with table %j has the pager number %j', (channel, pickup_type, table_number, number) => {
  expect(queueOrderFromRow({ id: `row-${channel}-${pickup_type}`, order_number: '1', channel, pickup_type, table_number }).vibrationBellNumber).toBe(number);
});

it.each([
  ['010-1234-5678', '010-****-5678'],
  ['0212345678', '021-****-5678'],
  ['+82 10 1234 5678 9', '****-6789'],
  ['12345', '****-2345'],
  ['123', '****'],
  ['010-****-5678', '010-****-5678'],
])('the phone %j reaches a ticket as %j', (phone, masked) => {
  expect(maskedOrderPhone(phone)).toBe(masked);
});

it.each([
  ['table', '5', 'table', '테이블 5'],
  ['table', null, 'table', '매장'],
  ['takeout', '7', 'pos', '포장/진동벨 7'],
  ['delivery', null, 'kiosk', '포장'],
  ['store', '12', 'kiosk', '매장/진동벨 12'],
  ['store', '12', 'app', '매장'],
])('pickup %s with %j on channel %s is placed %j', (pickup, text, channel, place) => {
  expect(orderTypeText(pickup, text, channel)).toBe(place);
});

it('maps a database row with its lines, payment and statuses', () => {
  const order = queueOrderFromRow({
    id: 'db-1',
    order_number: 'A-017',
    client_order_id: 'c-1',
    status: 'ready',
    channel: 'app',
    pickup_type: 'store',
    order_language: ' EN ',
    customer_phone: '01012345678',
    created_at: '2025-03-14T03:00:00Z',
    updated_at: '2025-03-14T03:05:00Z',
    order_items: [
      { menu_name: '라떼', quantity: 2, total_price: 9001, item_pickup_type: 'takeout', selected_options: [{ name: 'ICE' }, { choice_name: '샷 추가', name: 'x' }, {}] },
    ],
    payments: { method: 'card', amount: 9000, card_info: { kicc_terminal: { approval_no: 'T1' }, approvalNo: 'A1', last4: '1111' } },
    receipt_snapshot: { version: 1 },
  });
  expect(order).toMatchObject({
    id: 'A-017',
    dbId: 'db-1',
    dbStatus: 'ready',
    status: 'completed',
    orderLanguage: 'en',
    customerPhone: '010-****-5678',
    items: [{ name: '[포장] 라떼', qty: 2, options: 'ICE, 샷 추가', unitPrice: 4501 }],
    payment: { method: 'card', amount: 9000, approvalNo: 'T1', cardLast4: '1111' },
    receiptSnapshot: null,
    rowUpdatedAt: '2025-03-14T03:05:00Z',
  });
  expect(queueOrderFromRow({ id: 'x', status: 'weird', channel: 'fax' })).toMatchObject({ id: 'x', dbStatus: 'pending', status: 'pending', channel: 'pos' });
});

describe('LAN orders', () => {
  const good = { clientOrderId: 'c-9', orderNumber: 'P-9', channel: 'pos', pickupType: 'store', tableNumber: '4', items: [{ name: '라떼', qty: 1, options: 'ICE' }], totalAmount: 4500, paymentMethod: 'cash', createdAt: '2025-03-14T03:00:00Z' };
  it('reads a well-formed payload with its pager number', () => {
    expect(queueOrderFromLan(good)).toMatchObject({ id: 'P-9', clientOrderId: 'c-9', vibrationBellNumber: 4, payment: { method: 'cash', amount: 4500 } });
    expect(queueOrderFromLan({ ...good, pickupType: 'delivery' })?.pickupType).toBe('takeout');
  });
  it.each([
    ['no client order id', { clientOrderId: '' }],
    ['an unknown channel', { channel: 'fax' }],
    ['a line without a name', { items: [{ qty: 1 }] }],
    ['a fractional quantity', { items: [{ name: 'a', qty: 1.5 }] }],
    ['too many lines', { items: Array.from({ length: 201 }, () => ({ name: 'a', qty: 1 })) }],
    ['a text total', { totalAmount: '4500' }],
  ])('refuses %s', (_, change) => {
    expect(queueOrderFromLan({ ...good, ...change })).toBeNull();
  });
});

describe('pager waits', () => {
  it('answers a known number at once, a learned one when it comes, and null after a no-number mark or the limit', async () => {
    const clock = useFakeClock();
    learnPagerNumber('known', 5);
    await expect(waitForPagerNumber('known', null, clock.now())).resolves.toBe(5);
    await expect(waitForPagerNumber('any', 9, clock.now())).resolves.toBe(9);

    const learned = waitForPagerNumber('later', null, clock.now());
    await clock.advance(1_000);
    learnPagerNumber('later', 8);
    await expect(learned).resolves.toBe(8);

    const skipped = waitForPagerNumber('skipped', null, clock.now());
    markNoPagerNumber('skipped');
    await expect(skipped).resolves.toBeNull();
    await expect(waitForPagerNumber('skipped', null, clock.now())).resolves.toBeNull();

    const nobody = waitForPagerNumber('nobody', null, clock.now());
    await clock.advance(60_000);
    await expect(nobody).resolves.toBeNull();
    await expect(waitForPagerNumber('old', null, clock.now() - 61_000)).resolves.toBeNull();
  });
});
