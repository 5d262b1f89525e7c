import { buildStaffSwitchSettlement, emptyTodaySummary, expectedDrawerAmount, readStaffSwitchSettlement } from './staffSwitch';

const NOW = Date.parse('2025-03-14T16:30:00.000Z');
const summary = { ...emptyTodaySummary(NOW), openedAt: '2025-03-14T23:00:00.000Z', openingCash: 10_000, cashSales: -2_000 };
const valid = buildStaffSwitchSettlement('open', summary, { read: true, error: null, expected: { amount: 8_000, estimated: false } }, NOW);

it('starts today in Korea with no figures', () => {
  expect(emptyTodaySummary(NOW)).toMatchObject({ date: '2025-03-15', openedAt: null, openingCash: 0, totalSales: 0, topItems: [] });
});

it.each([
  ['the snapshot as built', {}, true],
  ['negative cash sales (refunds)', { cashSales: -50_000 }, true],
  ['an opening time that is no date', { openedAt: 'morning' }, false],
  ['a closing time that is a number', { closedAt: 0 }, false],
  ['status "paused"', { status: 'paused' }, false],
  ['a negative refund', { cashRefund: -1 }, false],
  ['an endless order count', { totalOrders: Infinity }, false],
  ['no drawer figure and no read state (an earlier snapshot)', { drawerExpectedCash: undefined, figuresRead: undefined, figuresError: undefined }, true],
  ['a read state that is no boolean', { figuresRead: 'yes' }, false],
])('%s is valid: %s', (_, change, ok) => {
  expect(readStaffSwitchSettlement({ ...valid, ...change }) !== null).toBe(ok);
});

it.each([
  [10_000, -2_000, null, { amount: 8_000, estimated: true }],
  [10_000, -12_000, null, { amount: 0, estimated: true }],
  [10_000, -2_000, 18_000, { amount: 18_000, estimated: false }],
])('opening %i with cash sales %i and the drawer\'s figure %s leaves %o expected in the drawer', (openingCash, cashSales, drawerExpectedCash, expected) => {
  expect(expectedDrawerAmount({ openingCash, cashSales, drawerExpectedCash })).toEqual(expected);
});

it('keeps the estimate, not a figure, when the drawer was not read, and the read\'s error when the figures were not', () => {
  const unread = buildStaffSwitchSettlement('open', summary, { read: false, error: '세션이 만료되었습니다', expected: { amount: 8_000, estimated: true } }, NOW);
  expect(unread).toMatchObject({ drawerExpectedCash: null, figuresRead: false, figuresError: '세션이 만료되었습니다' });
  expect(readStaffSwitchSettlement(unread)).toEqual(unread);
});
