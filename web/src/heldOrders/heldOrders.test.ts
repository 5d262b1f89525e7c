import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { EMPTY_CART, type CartLine, type CartState } from '../ordering/cart';
import { createPosOrderArgs } from '../ordering/checkout';
import { renderHook } from '../testkit/render';
import {
  HOLD_COUNTER_KEY,
  HOLD_ORDERS_KEY,
  cartOf,
  holdSummary,
  holdTicket,
  nextHoldNumber,
  readHeldOrders,
  remainderToPrint,
  type HeldOrder,
} from './heldOrderStore';
import { useHeldOrders } from './useHeldOrders';

const line = (cartId: string, name: string, qty: number, fields: Partial<CartLine> = {}): CartLine => ({
  cartId,
  menuId: cartId,
  name,
  basePrice: 3000,
  options: {},
  optionPrice: 0,
  qty,
  isPackaging: false,
  ...fields,
});

const cartWith = (lines: CartLine[], fields: Partial<CartState> = {}): CartState => ({ ...EMPTY_CART, lines, ...fields });
const request = { items: [], subtotal: 0, discount: 0, total: 0, paymentMethod: 'cash', clientOrderId: 'c' };

beforeEach(() => localStorage.clear());

describe('held order records', () => {
  it('completes old records: every line counts as printed, discount fields bounded', () => {
    localStorage.setItem(
      HOLD_ORDERS_KEY,
      JSON.stringify([
        { id: 'hold_1', cart: [{ cartId: 'a', name: '라떼', qty: 2, basePrice: 4000, optionPrice: 0, options: {} }], isPackaging: true, manualDiscountAmount: -5, manualDiscountPercent: 140, appliedMember: { userId: 'u', name: '김' } },
        'junk',
      ]),
    );
    const [order] = readHeldOrders();
    expect(order).toMatchObject({
      holdNumber: 0,
      printedItems: [{ cartId: 'a', qty: 2 }],
      manualDiscountMode: 'amount',
      manualDiscountAmount: 0,
      manualDiscountPercent: 100,
      manualDiscountTargetIds: null,
      appliedMember: { customerMemo: '' },
    });
    expect(order!.cart[0]!.isPackaging).toBe(true);
    // Resumed and paid unchanged, nothing new goes to the kitchen.
    expect(createPosOrderArgs(request, cartOf(order!), {}).skipKitchenPrint).toBe(true);
    localStorage.setItem(HOLD_ORDERS_KEY, '{broken');
    expect(readHeldOrders()).toEqual([]);
  });

  it('numbers holds per Korea day, starting again at 1', () => {
    const day = Date.parse('2026-01-01T14:00:00Z'); // 23:00 in Korea
    expect([nextHoldNumber(day), nextHoldNumber(day)]).toEqual([1, 2]);
    expect(nextHoldNumber(day + 2 * 3_600_000)).toBe(1);
    localStorage.setItem(HOLD_COUNTER_KEY, 'x');
    expect(nextHoldNumber(day)).toBe(1);
  });

  it('prints only additions of a resumed hold, on an additional ticket', () => {
    const resumedLines = [line('a', '아메리카노', 1), line('b', '라떼', 3), line('c', '쿠키', 1, { isPackaging: true })];
    const rest = remainderToPrint(resumedLines, [
      { cartId: 'a', qty: 1 },
      { cartId: 'b', qty: 2 },
    ]);
    expect(rest.map((entry) => [entry.cartId, entry.qty])).toEqual([
      ['b', 1],
      ['c', 1],
    ]);
    expect(holdTicket(3, rest, 'additional')).toEqual({
      order_number: '대기-3',
      ticket_title: '[ 대기-3 추가 주문서 ]',
      order_type: '[매장/포장]',
      items: [
        { name: '라떼', qty: 1 },
        { name: '[포장] 쿠키', qty: 1 },
      ],
    });
    expect(holdTicket(0, [line('a', '아메리카노', 1, { isPackaging: true })], 'reprint')).toMatchObject({
      ticket_title: '[ 대기 주문서 재출력 ]',
      order_type: '[포장]',
    });
    expect(holdSummary([line('a', 'A', 1), line('b', 'B', 2), line('c', 'C', 1), line('d', 'D', 1), line('e', 'E', 1)])).toBe('A x1, B x2, C x1 외 2건');
  });
});

describe('holding and resuming', () => {
  it('keeps a resumed order stored and hidden until it is paid, and brings it back after a restart', async () => {
    vi.spyOn(window, 'alert').mockImplementation(() => {});
    const first = await renderHook(() => useHeldOrders(), {});
    await act(async () => first.result.current!.hold(cartWith([line('a', '아메리카노', 1), line('b', '라떼', 2)])));
    const [stored] = readHeldOrders();
    expect(stored).toMatchObject({ holdNumber: 1, printedItems: [{ cartId: 'a', qty: 1 }, { cartId: 'b', qty: 2 }] });

    let resumed: CartState | null = null;
    await act(async () => void (resumed = first.result.current!.resume(stored!.id)));
    expect(first.result.current!.listed).toEqual([]);
    expect(readHeldOrders()).toHaveLength(1);
    expect(resumed!.heldOrder).toEqual({ holdId: stored!.id, number: 1, sentQuantities: { a: 1, b: 2 } });
    await first.unmount();

    // The screen is gone (reload, crash): the order is listed again.
    const second = await renderHook(() => useHeldOrders(), {});
    expect(second.result.current!.listed.map((order: HeldOrder) => order.id)).toEqual([stored!.id]);

    // Resumed and held again with an addition: the same record, at the end, its new quantities printed.
    await act(async () => void second.result.current!.resume(stored!.id));
    const more = { ...resumed!, lines: [...resumed!.lines, line('c', '쿠키', 1)] };
    await act(async () => second.result.current!.hold(more));
    await act(async () => second.result.current!.release(stored!.id));
    expect(readHeldOrders()).toEqual([expect.objectContaining({ id: stored!.id, resumedAt: null, printedItems: expect.arrayContaining([{ cartId: 'c', qty: 1 }]) })]);

    // Resumed and paid: released for good.
    await act(async () => void second.result.current!.resume(stored!.id));
    await act(async () => second.result.current!.release(stored!.id));
    expect(readHeldOrders()).toEqual([]);
    await second.unmount();
  });

  it('keeps the cart when the held order cannot be stored', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const hook = await renderHook(() => useHeldOrders(), {});
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation((key) => {
      if (key === HOLD_ORDERS_KEY) throw new Error('QuotaExceededError');
    });
    let stored = true;
    await act(async () => void (stored = hook.result.current!.hold(cartWith([line('a', '아메리카노', 1)]))));
    setItem.mockRestore();
    expect(stored).toBe(false);
    expect(alert).toHaveBeenCalledWith('대기-1 대기 주문을 저장하지 못했습니다. 주문 내역은 화면에 그대로 남아 있습니다.');
    expect(hook.result.current!.listed).toEqual([]);
  });
});
