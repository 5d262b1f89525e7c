// Every time the interface shows or prints is Korea time, computed from the
// instant: this table runs on a computer whose clock is set to UTC, where the
// host's zone and Korea disagree on the date for nine hours a day.
process.env.TZ = 'UTC';

import { render } from '../testkit/render';
import { HeldListDialog } from '../heldOrders/HeldOrderDialogs';
import type { HeldOrders } from '../heldOrders/useHeldOrders';
import { koreanDateTimeWithWeekday } from '../orders/receiptSnapshot';
import { kstDateTime } from '../prepaid/chargeCancellation';
import { printedClock, printedRowTime } from '../prepaid/historyRules';
import { kstSecond } from '../simpleReceipts/simpleReceiptRules';
import { kstClock, kstDateKey, kstLongDate } from './kstDates';
import { nextBillNo } from './receiptNumbers';

// 00:30 on Friday 18 December in Korea; still the 17th in UTC.
const HALF_PAST_MIDNIGHT = Date.parse('2026-12-17T15:30:05Z');

it('runs with the host clock in UTC', () => {
  expect(new Date(HALF_PAST_MIDNIGHT).getTimezoneOffset()).toBe(0);
  expect(new Date(HALF_PAST_MIDNIGHT).getDate()).toBe(17);
});

it.each<[string, () => string, string]>([
  ['header clock, queue card order time', () => kstClock(HALF_PAST_MIDNIGHT), '00:30'],
  ['business date', () => kstDateKey(HALF_PAST_MIDNIGHT), '2026-12-18'],
  ['administration page date', () => kstLongDate(HALF_PAST_MIDNIGHT), '2026년 12월 18일 금요일'],
  ['sale and reprint receipt header', () => koreanDateTimeWithWeekday(new Date(HALF_PAST_MIDNIGHT).toISOString()), '2026-12-18 (금)00:30'],
  ['simple receipt', () => kstSecond(new Date(HALF_PAST_MIDNIGHT)), '2026-12-18 00:30:05'],
  ['charge refund receipt', () => kstDateTime(HALF_PAST_MIDNIGHT) ?? '', '2026-12-18 00:30:05'],
  ['prepaid history report, printed at', () => printedClock(HALF_PAST_MIDNIGHT), '00:30'],
  ['prepaid history report, row', () => printedRowTime(new Date(HALF_PAST_MIDNIGHT).toISOString()), '12-18 00:30'],
])('%s is Korea time', (_, format, expected) => {
  expect(format()).toBe(expected);
});

it('keeps the bill numbers of the Korean day after midnight in UTC', () => {
  localStorage.clear();
  expect(nextBillNo(new Date(HALF_PAST_MIDNIGHT - 60 * 60_000))).toBe('000001'); // 23:30 on the 17th
  expect(nextBillNo(new Date(HALF_PAST_MIDNIGHT))).toBe('000001'); // a new Korean day
  expect(localStorage.getItem('pos_bill_date')).toBe('2026-12-18');
  expect(nextBillNo(new Date(HALF_PAST_MIDNIGHT + 9 * 60 * 60_000))).toBe('000002'); // 09:30, UTC's new day
});

it('shows the held orders at their Korean hold time', async () => {
  const order = { id: 'h1', holdNumber: 1, holdTime: HALF_PAST_MIDNIGHT, cart: [], summary: '아메리카노', resumedAt: null };
  const held = { listed: [order], reprint: vi.fn() } as unknown as HeldOrders;
  const { container } = await render(<HeldListDialog held={held} onResume={vi.fn()} onClose={vi.fn()} />);
  expect(container.textContent).toContain('00:30');
});
