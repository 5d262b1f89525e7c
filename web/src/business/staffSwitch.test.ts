import { buildStaffSwitchSettlement, emptyTodaySummary, expectedDrawerAmount, readStaffSwitchSettlement } from './staffSwitch';

const NOW = Date.parse('2025-03-14T16:30:00.000Z');
const valid = buildStaffSwitchSettlement('open', { ...emptyTodaySummary(NOW), openedAt: '2025-03-14T23:00:00.000Z', openingCash: 10_000, cashSales: -2_000 }, NOW);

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
])('%s is valid: %s', (_, change, ok) => {
  expect(readStaffSwitchSettlement({ ...valid, ...change }) !== null).toBe(ok);
});

it.each([
  [10_000, -2_000, 8_000],
  [10_000, -12_000, 0],
])('opening %i with cash sales %i leaves %i expected in the drawer', (openingCash, cashSales, expected) => {
  expect(expectedDrawerAmount({ openingCash, cashSales })).toBe(expected);
});
