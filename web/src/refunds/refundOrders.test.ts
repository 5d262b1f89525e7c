import { describe, expect, it } from 'vitest';
import { canRefund, freshSelection, initialMode, isFullSelection, partialRefusal, periodRange, presetSearches, refundAmount, refundLines, refundOrderFromRow } from './refundOrders';

const row = (extra: Record<string, unknown> = {}) => ({
  id: 'o-1',
  order_number: 'P-7',
  display_number: null,
  total: 9000,
  status: 'completed',
  channel: 'pos',
  created_at: '2026-12-17T01:00:00Z',
  order_items: [
    { id: 'i1', menu_name: '라떼', quantity: 2, unit_price: 3000, total_price: 6000 },
    { id: 'i2', menu_name: '쿠키', quantity: 1, unit_price: 3000, total_price: 3000 },
  ],
  payments: [{ method: 'cash', amount: 9000, paid_at: '2026-12-17T01:00:00Z', card_info: null }],
  ...extra,
});

describe('refund orders', () => {
  it('takes refunded quantities from the history and leaves a fully refunded order nothing to refund', () => {
    const history = [{ cancelled_at: '2026-12-17T02:00:00Z', requested_amount: 9000, revise_type_code: '40', refund_items: [{ order_item_id: 'i1', quantity: 2 }, { order_item_id: 'i2', quantity: 1 }] }];
    const order = refundOrderFromRow(row({ status: 'refunded', payments: [{ method: 'cash', amount: 9000, kicc_raw_response: { cancel_history: history } }] }));
    expect(order.refundedAmount).toBe(9000);
    expect(order.remainingAmount).toBe(0);
    expect(order.items.map((item) => item.refundableQuantity)).toEqual([0, 0]);
    const lines = refundLines(order, freshSelection(order), 'full');
    expect(canRefund(order, lines.reduce((sum, line) => sum + line.amount, 0), 'damage', '')).toBe(false);
  });

  it('leaves what was paid less every earlier refund to refund, and opens a partly refunded order on the partial tab', () => {
    const history = [{ cancelled_at: '2026-12-17T02:00:00Z', requested_amount: 3000, revise_type_code: '32', refund_items: [{ order_item_id: 'i2', quantity: 1 }] }];
    const order = refundOrderFromRow(row({ payments: [{ method: 'cash', amount: 9000, kicc_raw_response: { cancel_history: history } }] }));
    expect([order.refundedAmount, order.remainingAmount]).toEqual([3000, 6000]);
    expect(initialMode(order)).toBe('partial');
  });

  it('counts a partial selection of every refundable quantity as full', () => {
    const order = refundOrderFromRow(row());
    const selection = freshSelection(order);
    const lines = refundLines(order, selection, 'partial');
    expect(isFullSelection(order, selection, lines, 'partial')).toBe(true);
    const one = { ...selection, i1: { checked: true, quantity: 1 }, i2: { checked: false, quantity: 0 } };
    const partial = refundLines(order, one, 'partial');
    expect(partial).toEqual([{ orderItemId: 'i1', menuName: '라떼', quantity: 1, amount: 3000 }]);
    expect(isFullSelection(order, one, partial, 'partial')).toBe(false);
  });

  it('allows only full refunds of terminal payments, and none again after a partial one', () => {
    const terminal = { method: 'card', amount: 9000, card_info: { kicc_terminal: { approval_no: '1' } }, kicc_raw_response: { cancel_history: [{ requested_amount: 1000 }] } };
    const order = refundOrderFromRow(row({ payments: [terminal] }));
    expect(partialRefusal(order)).toBe('단말 결제는 부분환불을 지원하지 않습니다');
    expect(initialMode(order)).toBe('full');
    expect(canRefund(order, 9000, 'damage', '')).toBe(false);
    expect(partialRefusal(refundOrderFromRow(row({ channel: 'app' })))).toContain('앱');
  });

  describe('the amount a refund sends', () => {
    // 라떼 ×2 and 쿠키 ×1 at 3,000 each, paid 8,000 after a 1,000 discount.
    const discounted = (payment: Record<string, unknown> = {}) =>
      refundOrderFromRow(row({ total: 8000, payments: [{ method: 'cash', amount: 8000, card_info: null, ...payment }] }));
    const sent = (order: ReturnType<typeof refundOrderFromRow>, choice: Record<string, number>) => {
      const selection = Object.fromEntries(order.items.map((item) => [item.id, { checked: (choice[item.id] ?? 0) > 0, quantity: choice[item.id] ?? 0 }]));
      const lines = refundLines(order, selection, 'partial');
      const full = isFullSelection(order, selection, lines, 'partial');
      return { amount: refundAmount(order, lines, full), full };
    };

    it('sends what is left for a whole refund of a discounted order, not its lines at list price', () => {
      // 바닐라라떼 4,000 less PRT1000OFF 1,000: 3,000 paid in cash.
      const latte = refundOrderFromRow(row({ total: 3000, order_items: [{ id: 'v', menu_name: '바닐라라떼', quantity: 1, unit_price: 4000, total_price: 4000 }],
        payments: [{ method: 'cash', amount: 3000 }] }));
      const lines = refundLines(latte, freshSelection(latte), 'full');
      expect(lines).toEqual([{ orderItemId: 'v', menuName: '바닐라라떼', quantity: 1, amount: 4000 }]);
      expect(refundAmount(latte, lines, true)).toBe(3000);
      expect(sent(discounted(), { i1: 2, i2: 1 })).toEqual({ amount: 8000, full: true });
    });

    it.each([
      ['one 라떼', {}, { i1: 1 }, 2666],
      ['one 라떼 and the 쿠키', {}, { i1: 1, i2: 1 }, 5333],
      ['one 라떼 after 6,000 refunded before', { kicc_raw_response: { cancel_history: [{ requested_amount: 6000, refund_items: [{ order_item_id: 'i2', quantity: 1 }] }] } }, { i1: 1 }, 2000],
    ])('sends for %s its lines less their share of the discount, never more than is left', (_, payment, choice, amount) => {
      expect(sent(discounted(payment), choice)).toEqual({ amount, full: false });
    });

    it('sends the lines as they are when nothing was taken off', () => {
      expect(sent(refundOrderFromRow(row()), { i1: 1 })).toEqual({ amount: 3000, full: false });
    });

    it('reverses an order paid 0 won whole with no money moved, and nothing of it in part', () => {
      const reward = refundOrderFromRow(row({ total: 0, payments: [{ method: 'cash', amount: 0 }] }));
      const whole = refundLines(reward, freshSelection(reward), 'full');
      expect(refundAmount(reward, whole, true)).toBe(0);
      expect(canRefund(reward, 0, 'damage', '', true)).toBe(true);
      expect(sent(reward, { i1: 1 }).amount).toBe(0);
      expect(canRefund(reward, 0, 'damage', '', false)).toBe(false);
      expect(canRefund(refundOrderFromRow(row({ total: 0, status: 'refunded', payments: [{ method: 'cash', amount: 0 }] })), 0, 'damage', '', true)).toBe(false);
    });
  });

  it.each([
    ['etc', '   ', false],
    ['etc', '사유', true],
    ['damage', '', true],
  ])('with reason %s and memo %j the refund button is enabled: %s', (reason, memo, enabled) => {
    expect(canRefund(refundOrderFromRow(row()), 3000, reason, memo)).toBe(enabled);
  });

  it.each([
    ['week', 'custom', false],
    ['custom', 'custom', true],
    ['custom', 'today', true],
    ['today', 'month30', true],
  ] as const)('moving the preset from %s to %s searches at once: %s', (previous, next, searches) => {
    expect(presetSearches(previous, next)).toBe(searches);
  });

  it('searches a custom period of only a start date as exactly that day in Korea', () => {
    const now = Date.parse('2026-12-17T16:00:00Z'); // 01:00 on the 18th in Korea
    expect(periodRange('custom', now, '2026-12-10')).toEqual({ start: '2026-12-09T15:00:00.000Z', end: '2026-12-10T15:00:00.000Z' });
    expect(periodRange('today', now)).toEqual({ start: '2026-12-17T15:00:00.000Z', end: null });
    expect(periodRange('week', now).start).toBe('2026-12-11T15:00:00.000Z');
  });
});
