import { describe, expect, it, vi } from 'vitest';
import {
  chargeMatches,
  chargesOf,
  orderMatches,
  pastOrderFromRow,
  pastOrderPlace,
  pastWindow,
  refundEventLines,
  refundEventNumber,
  refundEventsOf,
  revertFailureText,
  type PeriodChoice,
} from './pastOrderRules';
import { shiftMonthKey } from '../rules/kstDates';
import { fetchPastOrders, fetchPrepaidCharges } from './pastOrdersCalls';

const choice = (change: Partial<PeriodChoice>): PeriodChoice => ({ period: 'week', month: '2026-03', customStart: '', customEnd: '', ...change });
// Monday 2026-03-16, 08:00 in Korea (still Sunday in UTC).
const MONDAY = new Date('2026-03-15T23:00:00Z');

describe('period windows in Korea time', () => {
  it.each([
    ['today', {}, '2026-03-16T00:00:00+09:00', null],
    ['week on a Monday starts the Tuesday before', {}, '2026-03-10T00:00:00+09:00', null],
    ['month30', { period: 'month30' }, '2026-02-15T00:00:00+09:00', null],
    ['a month', { period: 'month', month: '2026-02' }, '2026-02-01T00:00:00+09:00', '2026-03-01T00:00:00+09:00'],
    ['December', { period: 'month', month: '2025-12' }, '2025-12-01T00:00:00+09:00', '2026-01-01T00:00:00+09:00'],
    ['a custom start only is that day', { period: 'custom', customStart: '2026-03-02' }, '2026-03-02T00:00:00+09:00', '2026-03-03T00:00:00+09:00'],
    ['a custom end only starts today', { period: 'custom', customEnd: '2026-03-20' }, '2026-03-16T00:00:00+09:00', '2026-03-21T00:00:00+09:00'],
    ['a custom range', { period: 'custom', customStart: '2026-03-01', customEnd: '2026-03-05' }, '2026-03-01T00:00:00+09:00', '2026-03-06T00:00:00+09:00'],
    ['an empty custom range is open', { period: 'custom' }, '2026-03-16T00:00:00+09:00', null],
  ] as const)('%s', (name, change, start, end) => {
    const period = name === 'today' ? { period: 'today' as const } : change;
    expect(pastWindow(choice(period), MONDAY)).toEqual({ start, end });
  });

  it.each([['2026-01', -1, '2025-12'], ['2025-12', 1, '2026-01'], ['2026-03', 1, '2026-04']])('%s moved by %i is %s', (month, by, next) => {
    expect(shiftMonthKey(month, by)).toBe(next);
  });
});

const row = (change: Record<string, unknown> = {}) => ({
  id: 'o1', order_number: 'P017', status: 'completed', channel: 'pos', pickup_type: 'takeout', total: 12500, subtotal: 12500, discount: 0,
  created_at: '2026-03-16T00:10:00Z', customer_name: '정하늘', customer_phone: '010-1234-5678',
  order_items: [{ menu_name: '카페라떼', quantity: 2, unit_price: 4500, total_price: 9000 }],
  payments: [{ method: 'card', amount: 12500, card_info: { approval_no: '30871925', card_no: '5365-****-****-9876' } }],
  ...change,
});

describe('place', () => {
  it.each([
    [{ pickup_type: 'store', table_number: '7' }, '매장/진동벨 7번'],
    [{ pickup_type: 'takeout', table_number: '12' }, '포장/진동벨 12번'],
    [{ pickup_type: 'table', channel: 'table', table_number: '3' }, '테이블 3'],
    [{ pickup_type: 'table', channel: 'table' }, '웹 주문'],
    [{ pickup_type: 'takeout' }, '포장'],
  ])('%j is shown as %s', (change, place) => {
    expect(pastOrderPlace(pastOrderFromRow(row(change))!)).toBe(place);
  });
});

describe('search', () => {
  const past = pastOrderFromRow(row())!;
  it.each([
    ['p017', true],
    ['30871925', true],
    ['라떼', true],
    ['하늘', true],
    ['12500', true],
    ['5678', true],
    ['1234', false],
    ['12345', true],
    ['1-2345', true],
    ['2345', false],
    ['아메리카노', false],
    ['  ', true],
  ])('%j matches the order: %s', (query, matches) => {
    expect(orderMatches(past, query)).toBe(matches);
  });

  it('skips open orders and reads charges with their first reversal', () => {
    expect(pastOrderFromRow(row({ status: 'ready' }))).toBeNull();
    const charges = chargesOf([
      { id: 'c1', type: 'charge', amount: 30000, balance_after: 30000, created_at: '2026-03-10T01:00:00Z', payment_method: 'card', user_name: '정하늘', user_phone: '010-9999-0001' },
      { id: 'c2', type: 'charge', amount: 10000, balance_after: 40000, created_at: '2026-03-11T01:00:00Z', payment_method: 'cash' },
      { id: 'u1', type: 'use', amount: 4500, balance_after: 35500 },
      { id: 'r1', type: 'refund', amount: 30000, balance_after: 10000, created_at: '2026-03-12T01:00:00Z', reverses_transaction_id: 'c1' },
      { id: 'r2', type: 'refund', amount: 30000, balance_after: 5, created_at: '2026-03-13T01:00:00Z', reverses_transaction_id: 'c1' },
    ]);
    expect(charges.map((charge) => [charge.id, charge.reversesTransactionId, charge.balanceAfterRefund])).toEqual([['c1', 'r1', 10000], ['c2', null, null]]);
    expect([chargeMatches(charges[0]!, '0001'), chargeMatches(charges[0]!, '카드'), chargeMatches(charges[1]!, '카드'), chargeMatches(charges[1]!, '10000')]).toEqual([true, true, false, true]);
  });
});

describe('refund events', () => {
  const events = refundEventsOf([
    { event_id: 'e2', refunded_at: '2026-03-16T02:00:00Z', amount: 2000, reason: null, is_full: true,
      items: [{ menu_name: '카페라떼', quantity: 0, amount: -5 }], payment_cancel_id: 'PC-9',
      refund_evidence: [{ kind: 'card_d4', amount: 2000, approval_no: '90001', transaction_id: 'T1' }, { kind: 'kakao', amount: 0, approval_no: 'K7' }] },
    { event_id: 'e1', refunded_at: '2026-03-16T01:00:00Z', amount: -1, reason: 'damage', requires_manual_reconciliation: true },
    { event_id: null, refunded_at: '2026-03-16T00:00:00Z', amount: 1 },
    { event_id: 'e0', refunded_at: '', amount: 1 },
  ]);

  it('keeps events with an id and a time, numbered down from the first', () => {
    expect(events.map((event, index) => [event.eventId, refundEventNumber(index, events.length), event.amount, event.reason, event.isFull, event.requiresManualReconciliation]))
      .toEqual([['e2', 2, 2000, 'etc', true, false], ['e1', 1, 0, 'damage', false, true]]);
    expect(events[0]!.items).toEqual([{ orderItemId: null, name: '카페라떼', quantity: 1, amount: 0 }]);
  });

  it('lists the cancel id and each evidence entry on the reprint', () => {
    expect(refundEventLines(events[0]!)).toEqual(['환불 추적번호: PC-9', '카드 취소 1: 2,000원', '카드 환불 승인번호: 90001', '카드 환불 거래번호: T1', 'PG 환불 승인번호: K7']);
  });

  it.each([
    ['ORDER_MUTATION_PROOF_REQUIRED', '로그인 또는 POS 단말 인증이 만료되었습니다. 다시 로그인한 뒤 시도해 주세요.'],
    ['ORDER_ALREADY_CLOSED', '주문 상태가 이미 변경되어 완료 목록으로 되돌릴 수 없습니다. 목록을 새로고침해 주세요.'],
    ['ORDER_NOT_FOUND', '해당 주문을 현재 매장에서 찾지 못했습니다. 목록을 새로고침해 주세요.'],
    ['', '되돌리기에 실패했습니다. 잠시 후 다시 시도해 주세요.'],
  ])('a revert failing with %j reads %s', (code, text) => {
    expect(revertFailureText(code)).toBe(text);
  });
});

describe('reads', () => {
  const answer = (pages: unknown[]) => {
    const rpc = vi.fn(async (_name: string, _args: Record<string, unknown>) => ({ data: pages.shift() ?? [], error: null }));
    return rpc;
  };

  it('reads orders 250 a page until a short page, each after the last row of the one before', async () => {
    const rpc = answer([Array.from({ length: 250 }, (_, index) => row({ id: `a${index}` })), [row({ id: 'last' })]]);
    const orders = await fetchPastOrders(rpc, 's', {}, { start: 'x', end: null });
    expect(orders).toHaveLength(251);
    expect(rpc.mock.calls.map(([, args]) => [args.p_offset, args.p_after_created_at, args.p_after_id])).toEqual([
      [0, null, null],
      [0, '2026-03-16T00:10:00Z', 'a249'],
    ]);
    expect(rpc.mock.calls[0]![1]).toMatchObject({ p_statuses: ['completed', 'cancelled', 'refunded'], p_limit: 250, p_end: null });
  });

  it('scans again from the oldest charge\'s Korea day to tomorrow for a reversal after the window', async () => {
    const rpc = answer([
      { success: true, rows: [{ id: 'c1', type: 'charge', amount: 5000, balance_after: 5000, created_at: '2026-03-10T16:00:00Z' }], has_more: false },
      { success: true, rows: [{ id: 'r1', type: 'refund', amount: 5000, balance_after: 0, created_at: '2026-03-15T01:00:00Z', reverses_transaction_id: 'c1' }], has_more: true },
    ]);
    const charges = await fetchPrepaidCharges(rpc, 's', {}, { start: '2026-03-10T00:00:00+09:00', end: '2026-03-11T00:00:00+09:00' }, MONDAY);
    expect(charges[0]).toMatchObject({ reversesTransactionId: 'r1', balanceAfterRefund: 0 });
    expect(rpc.mock.calls.map(([, args]) => [args.p_start, args.p_end, args.p_offset])).toEqual([
      ['2026-03-10T00:00:00+09:00', '2026-03-11T00:00:00+09:00', 0],
      ['2026-03-11T00:00:00+09:00', '2026-03-17T00:00:00+09:00', 0],
    ]);
  });
});
