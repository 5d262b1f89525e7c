import { describe, expect, it } from 'vitest';
import {
  addMarketPrice,
  addMenu,
  applyManualDiscount,
  changeQty,
  clearCart,
  EMPTY_CART,
  setManualDiscountMode,
  setQty,
  toggleOrderType,
  toggleSelected,
  toggleService,
  type CartLine,
  type CartState,
  type SelectedOption,
  type StampCoupon,
  holdLabel,
} from './cart';
import type { MenuRecord } from './menuRecords';
import { computeTotals, customerDisplayMessage, discountLines, stampCouponDiscount } from './pricing';

function menu(id: string, price: number, extra: Partial<MenuRecord> = {}): MenuRecord {
  return {
    id,
    categoryId: 'c',
    categoryIds: ['c'],
    name: id,
    price,
    image: '',
    hasOptions: false,
    prepMinutes: null,
    allowDineIn: true,
    allowTakeout: true,
    optionGroups: [],
    temperatureSetting: 'both',
    sizeCategory: 'coffee',
    ...extra,
  };
}

const option = (groupId: string, choiceId: string, price = 0, groupName = groupId): SelectedOption => ({
  groupId,
  groupName,
  choiceId,
  name: choiceId,
  price,
});

function line(cartId: string, basePrice: number, qty = 1, extra: Partial<CartLine> = {}): CartLine {
  return { cartId, menuId: cartId, name: cartId, basePrice, options: {}, optionPrice: 0, qty, isPackaging: false, ...extra };
}

const cart = (lines: CartLine[], extra: Partial<CartState> = {}): CartState => ({ ...EMPTY_CART, lines, ...extra });
const totalsOf = (state: CartState, takeout: Record<string, number> = {}, eligible: Set<string> | null = null) =>
  computeTotals(state, takeout, eligible);

describe('adding lines', () => {
  it('merges equal lines and keeps takeout, options in another order and new cart ids apart', () => {
    const americano = menu('americano', 3000);
    let state = addMenu(EMPTY_CART, americano, {}, 1000);
    state = addMenu(state, americano, {}, 1000);
    expect(state.lines.map((l) => [l.cartId, l.qty])).toEqual([['americano_1000', 2]]);

    state = { ...state, isPackaging: true };
    state = addMenu(state, americano, {}, 1000);
    expect(state.lines.map((l) => [l.cartId, l.qty, l.isPackaging])).toEqual([
      ['americano_1000', 2, false],
      // Same millisecond, same menu: the id stays unique in the same format.
      ['americano_1001', 1, true],
    ]);

    const latte = menu('latte', 3500, { hasOptions: true });
    const a = { temp: option('temp', 'ice'), 'shot::extra': option('shot', 'extra', 500) };
    const b = { 'shot::extra': option('shot', 'extra', 500), temp: option('temp', 'ice') };
    state = addMenu(addMenu(EMPTY_CART, latte, a, 5), latte, b, 6);
    expect(state.lines.map((l) => [l.qty, l.optionPrice])).toEqual([[2, 500]]);
  });

  it('takes market prices above 0 rounded down, never merged, and refuses the rest', () => {
    let state = addMarketPrice(EMPTY_CART, 1500.9, 7);
    state = addMarketPrice(state, 1500, 7);
    for (const bad of [0, -100, Number.NaN, Number.POSITIVE_INFINITY, 0.5]) state = addMarketPrice(state, bad, 7);
    expect(state.lines.map((l) => [l.cartId, l.menuId, l.name, l.basePrice])).toEqual([
      ['custom_7', 'custom_7', '싯가', 1500],
      ['custom_8', 'custom_8', '싯가', 1500],
    ]);
  });

  it('changes quantities: 0 removes the line and its ids everywhere; direct entry is capped at 999', () => {
    let state = cart([line('a', 1000), line('b', 2000)]);
    state = toggleSelected(toggleSelected(state, 'a'), 'b');
    state = toggleService(state);
    state = applyManualDiscount(toggleSelected(state, 'b'), 10);
    expect([...state.manual.targetIds!]).toEqual(['a']);
    state = changeQty(state, 'a', -1);
    expect(state.lines.map((l) => l.cartId)).toEqual(['b']);
    expect([...state.selectedIds, ...state.serviceIds.keys(), ...state.manual.targetIds!]).toEqual(['b']);
    expect(setQty(state, 'b', 5000).lines[0]!.qty).toBe(999);
    expect(setQty(state, 'b', 0).lines).toEqual([]);
  });
});

describe('totals', () => {
  const takeout = { t: 4000 };
  const cases: Array<{ name: string; state: CartState; takeout?: Record<string, number>; eligible?: string[]; expect: Record<string, number> }> = [
    {
      name: 'takeout line with a 500 won option uses the takeout price',
      state: cart([line('t', 4500, 1, { isPackaging: true, optionPrice: 500 })]),
      takeout,
      expect: { subtotal: 4500, grandTotal: 4500 },
    },
    {
      name: 'the same line eaten in',
      state: cart([line('t', 4500, 1, { optionPrice: 500 })]),
      takeout,
      expect: { subtotal: 5000, grandTotal: 5000 },
    },
    {
      name: '20 % on two selected lines of three',
      state: cart([line('a', 3000), line('b', 4500), line('c', 2000)], {
        manual: { mode: 'percent', percent: 20, amount: 0, targetIds: new Set(['a', 'b']) },
      }),
      expect: { manual: 1500, manualBase: 7500, discountTotal: 1500, grandTotal: 8000 },
    },
    {
      name: 'a manual amount above its scope stops at the scope',
      state: cart([line('a', 6000)], { manual: { mode: 'amount', amount: 10000, percent: 0, targetIds: null } }),
      expect: { manual: 6000, grandTotal: 0 },
    },
    {
      name: 'service lines are discounted whole',
      state: cart([line('a', 3000, 2), line('b', 1000)], { serviceIds: new Set(['a']) }),
      expect: { service: 6000, discountTotal: 6000, grandTotal: 1000 },
    },
    {
      name: 'two free-item stamps take the cheapest eligible units',
      state: cart([line('latte', 4000, 2), line('tea', 3500), line('cookie', 1000)], {
        stampCoupons: [stamp('free_item', 0), stamp('free_item', 0)],
      }),
      eligible: ['latte', 'tea'],
      expect: { stamp: 7500, grandTotal: 5000 },
    },
    {
      name: 'a percent stamp counts the whole subtotal',
      state: cart([line('latte', 4000), line('cookie', 1000)], { stampCoupons: [stamp('percent', 10)] }),
      eligible: ['latte'],
      expect: { stamp: 500 },
    },
    {
      name: 'without an eligible set no free unit is given',
      state: cart([line('latte', 4000)], { stampCoupons: [stamp('free_item', 0)] }),
      expect: { stamp: 0 },
    },
    {
      name: 'an exchange gifticon leaving 50 won is absorbed by the store',
      state: cart([line('a', 4500)], { gifticon: gifticon('00', 4450) }),
      expect: { gifticon: 4450, absorption: 50, discountTotal: 4500, grandTotal: 0 },
    },
    {
      name: 'an exchange gifticon leaving 250 won is not absorbed',
      state: cart([line('a', 4700)], { gifticon: gifticon('00', 4450) }),
      expect: { gifticon: 4450, absorption: 0, grandTotal: 250 },
    },
    {
      name: 'an amount gifticon worth more than the rest covers the rest only',
      state: cart([line('a', 3000)], { gifticon: { ...gifticon('02', 0), balPrice: 10000 } }),
      expect: { gifticon: 3000, absorption: 0, grandTotal: 0 },
    },
    {
      name: 'discounts together never hand on more than the subtotal',
      state: cart([line('a', 3000)], {
        serviceIds: new Set(['a']),
        coupon: { code: 'C', discount: 2000, label: '웰컴 쿠폰', source: 'barcode' },
      }),
      expect: { service: 3000, coupon: 2000, discountTotal: 3000, grandTotal: 0 },
    },
  ];
  it.each(cases)('$name', ({ state, takeout: prices = {}, eligible, expect: expected }) => {
    const totals = totalsOf(state, prices, eligible ? new Set(eligible) : null);
    expect(totals).toMatchObject(expected);
    for (const value of Object.values(totals)) if (typeof value === 'number') expect(Number.isInteger(value)).toBe(true);
  });

  it('lists discount lines in their fixed order and never above the discount total', () => {
    const state = cart([line('a', 3000), line('b', 4500), line('c', 2000)], {
      serviceIds: new Set(['c']),
      manual: { mode: 'percent', percent: 20, amount: 0, targetIds: new Set(['a', 'b']) },
      coupon: { code: 'C', discount: 1000, label: '', source: 'barcode' },
      wallet: { group_id: 'g', group_name: '사내 지갑', contributions: [], total_apply: 500, remainder_to_pay: 0, authorization_token: 'x' },
      gifticon: gifticon('00', 3000),
    });
    const totals = totalsOf(state);
    expect(discountLines(state, totals)).toEqual([
      { label: '서비스', amount: 2000 },
      { label: '사내 지갑', amount: 500 },
      { label: '직접할인 20% (선택 2개)', amount: 1500 },
      { label: '쿠폰', amount: 1000 },
      { label: '기프티콘', amount: 3000 },
    ]);
    expect(totals.grandTotal).toBe(1500);

    const over = cart([line('a', 3000)], {
      serviceIds: new Set(['a']),
      coupon: { code: 'C', discount: 2000, label: '', source: 'barcode' },
    });
    expect(discountLines(over, totalsOf(over))).toEqual([{ label: '서비스', amount: 3000 }]);
  });

  it('applies manual entries on the partial selection, zero removes, a new tab shows nothing until applied', () => {
    let state = cart([line('a', 3000), line('b', 4500), line('c', 2000)]);
    state = setManualDiscountMode(state, 'percent');
    state = applyManualDiscount(toggleSelected(toggleSelected(state, 'a'), 'b'), 150);
    expect(state.manual).toMatchObject({ mode: 'percent', percent: 100, amount: 0 });
    expect(totalsOf(state).manual).toBe(7500);
    state = setManualDiscountMode(state, 'amount');
    expect(totalsOf(state).manual).toBe(0);
    state = applyManualDiscount(state, 0);
    expect(state.manual.targetIds).toBeNull();
  });

  it('keeps a coupon, group and wallet when the lines change and prices the cart again with them', () => {
    let state = cart([line('a', 3000), line('b', 4000)]);
    state = {
      ...state,
      coupon: { code: 'C', discount: 2000, label: '', source: 'barcode' },
      discountGroup: { groupId: 'g', code: 'G', discount: 1000, label: '' },
      wallet: { group_id: 'w', group_name: '사내 지갑', contributions: [], total_apply: 500, remainder_to_pay: 0, authorization_token: 'x' },
    };
    expect(totalsOf(state)).toMatchObject({ subtotal: 7000, discountTotal: 3500, grandTotal: 3500 });
    const fewer = changeQty(state, 'b', -1);
    expect([fewer.coupon?.code, fewer.discountGroup?.code, fewer.wallet?.group_id]).toEqual(['C', 'G', 'w']);
    expect(totalsOf(fewer)).toMatchObject({ subtotal: 3000, coupon: 2000, group: 1000, wallet: 500, discountTotal: 3000, grandTotal: 0 });
    const more = changeQty(fewer, 'a', 1);
    expect(totalsOf(more)).toMatchObject({ subtotal: 6000, discountTotal: 3500, grandTotal: 2500 });
  });
});

describe('held order names', () => {
  it.each([
    [3, '대기-3'],
    [0, '대기'],
  ])('hold number %s reads %s', (number, label) => {
    expect(holdLabel(number)).toBe(label);
  });
});

describe('order type and display feed', () => {
  it('switches targets to takeout unless every target already is, refusing menus that do not allow it', () => {
    const menus = new Map([
      ['a', menu('a', 3000)],
      ['b', menu('b', 2000, { allowTakeout: false })],
    ]);
    const state = cart([line('a', 3000), line('b', 2000)]);
    expect(toggleOrderType(state, menus)).toEqual({ refusal: 'b 메뉴는 포장으로 주문할 수 없습니다.' });
    const onlyA = toggleOrderType(toggleSelected(state, 'a'), menus);
    expect('state' in onlyA && onlyA.state.lines.map((l) => l.isPackaging)).toEqual([true, false]);
    expect('state' in onlyA && onlyA.state.isPackaging).toBe(false);
    const empty = toggleOrderType(EMPTY_CART, menus);
    expect('state' in empty && empty.state.isPackaging).toBe(true);
  });

  it('sends the cart with takeout first and options by group priority, and IDLE once cleared', () => {
    const state = cart(
      [
        line('latte', 3500, 2, {
          isPackaging: true,
          optionPrice: 500,
          options: { shot: option('shot', '샷 추가', 500, '샷 추가'), size: option('size', 'L', 0, '사이즈'), temp: option('temp', 'ICE', 0, '온도') },
        }),
      ],
      { customer: { userId: 'u', name: '한지민' } },
    );
    const totals = totalsOf(state, { latte: 3000 });
    expect(customerDisplayMessage(state, totals, { latte: 3000 })).toEqual({
      type: 'CART_UPDATE',
      payload: {
        items: [{ name: 'latte', options: ['포장', 'ICE', 'L', '샷 추가'], qty: 2, unitPrice: 3500, totalPrice: 7000 }],
        subtotal: 7000,
        discount: 0,
        total: 7000,
        memberName: '한지민',
      },
    });
    const cleared = clearCart(setManualDiscountMode(state, 'percent'));
    expect(cleared.manual.mode).toBe('percent');
    expect(customerDisplayMessage(cleared, totalsOf(cleared), {})).toEqual({ type: 'IDLE' });
  });
});

describe('stamp coupon discount', () => {
  it('caps at the floored subtotal and ignores broken values', () => {
    const lines = [{ menuId: 'a', qty: 1, total: 3000 }];
    expect(stampCouponDiscount([stamp('fixed', 5000)], null, lines, 3000)).toBe(3000);
    expect(stampCouponDiscount([stamp('fixed', Number.NaN), stamp('fixed', -10)], null, lines, 3000)).toBe(0);
  });
});

function stamp(discountType: string, discountValue: number): StampCoupon {
  return { userCouponId: `s-${discountType}-${discountValue}-${Math.random()}`, ownerUserId: 'u', couponName: '스탬프', discountType, discountValue };
}

function gifticon(couponType: string, sellPrice: number) {
  return { couponNum: 'N1', compCode: 'C1', couponType, sellPrice, usePrice: null, balPrice: null, couponName: '아메리카노 교환권' };
}
