import { describe, expect, it } from 'vitest';
import { EMPTY_CART, type CartLine, type CartState } from './cart';
import { createPosOrderArgs, maskedPhone, orderTypeRefusal, paymentHandOver, type CreateOrderRequest } from './checkout';
import type { MenuRecord } from './menuRecords';
import { computeTotals } from './pricing';

const line = (cartId: string, basePrice: number, extra: Partial<CartLine> = {}): CartLine => ({
  cartId,
  menuId: cartId.split('_')[0]!,
  name: cartId,
  basePrice,
  options: {},
  optionPrice: 0,
  qty: 1,
  isPackaging: false,
  ...extra,
});

const request: CreateOrderRequest = {
  items: [{ any: 'item' }],
  subtotal: 9000,
  discount: 1000,
  total: 8000,
  paymentMethod: 'card',
  cardInfo: { approvalNo: '1' },
  barcodeCode: 'CODE-1',
  clientOrderId: '6f1c0de0-0000-4000-8000-000000000001',
};

describe('payment hand-over', () => {
  it('gives effective base prices, amounts, the coupon code and whether every line is takeout', () => {
    const cart: CartState = {
      ...EMPTY_CART,
      lines: [line('latte_1', 4500, { isPackaging: true, optionPrice: 500 }), line('cookie_2', 2000, { isPackaging: true })],
      coupon: { code: 'CODE-1', discount: 1000, label: '웰컴', source: 'barcode' },
      customer: { userId: 'u1', name: '한지민', phone: '01012345678', prepaidBalance: 20000 },
    };
    const takeout = { latte: 4000 };
    const handOver = paymentHandOver(cart, computeTotals(cart, takeout, null), takeout, 'store-1', []);
    expect(handOver).toMatchObject({
      open: true,
      subtotal: 6500,
      discount: 1000,
      grandTotal: 5500,
      discountLines: [{ label: '웰컴', amount: 1000 }],
      barcodeCode: 'CODE-1',
      isPackaging: true,
      inumberRedemption: null,
      inumberStoreAbsorption: 0,
      appliedDiscountGroup: null,
      prepaidContext: { userId: 'u1', storeId: 'store-1', balance: 20000, memberName: '한지민', phone: '01012345678' },
    });
    expect(handOver.cart.map((l) => l.basePrice + l.optionPrice)).toEqual([4500, 2000]);
  });
});

describe('order creation', () => {
  it.each([
    ['barcode', { barcodeCode: 'CODE-1', printedCode: null, userCouponCode: null }],
    ['printed', { barcodeCode: null, printedCode: 'CODE-1', userCouponCode: null }],
    ['user_coupon', { barcodeCode: null, printedCode: null, userCouponCode: 'CODE-1' }],
  ])('routes the coupon code by its source %s', (source, codes) => {
    const cart: CartState = {
      ...EMPTY_CART,
      lines: [line('a_1', 9000)],
      coupon: { code: 'CODE-1', discount: 1000, label: '', source },
      stampCoupons: [{ userCouponId: 'sc-1', ownerUserId: 'u', couponName: '', discountType: 'fixed', discountValue: 0 }],
      customer: { userId: 'u1', name: '한지민' },
    };
    expect(createPosOrderArgs(request, cart, {})).toEqual({
      ...request,
      pickupType: 'store',
      inumberRedemption: null,
      userId: 'u1',
      stampCouponIds: ['sc-1'],
      skipKitchenPrint: false,
      ...codes,
    });
  });

  it('sends only what the held order has not sent to the kitchen, and skips the ticket when nothing is new', () => {
    const latte = line('latte_1', 3500, {
      qty: 3,
      isPackaging: true,
      optionPrice: 500,
      options: {
        shot: { groupId: 'shot', groupName: '샷 추가', choiceId: 'x', name: '샷 추가', price: 500 },
        temp: { groupId: 'temp', groupName: '온도', choiceId: 'ice', name: 'ICE', price: 0 },
      },
    });
    const cart: CartState = { ...EMPTY_CART, lines: [latte, line('cookie_2', 2000)], heldOrder: { number: 3, sentQuantities: { latte_1: 1, cookie_2: 1 } } };
    const args = createPosOrderArgs(request, cart, { latte: 3000 });
    expect(args.skipKitchenPrint).toBe(false);
    expect(args.kitchenPrintItems).toEqual([
      {
        menu_id: 'latte',
        menu_name: 'latte_1',
        quantity: 2,
        selected_options: [
          { group_id: 'temp', group_name: '온도', choice_id: 'ice', choice_name: 'ICE', name: 'ICE', price: 0 },
          { group_id: 'shot', group_name: '샷 추가', choice_id: 'x', choice_name: '샷 추가', name: '샷 추가', price: 500 },
        ],
        unit_price: 3500,
        total_price: 7000,
        special_request: '포장',
      },
    ]);
    const nothingNew = createPosOrderArgs(request, { ...cart, heldOrder: { number: 3, sentQuantities: { latte_1: 3, cookie_2: 1 } } }, {});
    expect([nothingNew.kitchenPrintItems, nothingNew.skipKitchenPrint]).toEqual([[], true]);
  });
});

describe('checkout checks', () => {
  it('stops a line whose menu no longer allows its order type; market-price lines pass', () => {
    const menus = new Map([['latte', { id: 'latte', allowTakeout: false, allowDineIn: true } as MenuRecord]]);
    const cart = { ...EMPTY_CART, lines: [line('custom_1', 1000, { menuId: 'custom_1', isPackaging: true }), line('latte_1', 3000, { isPackaging: true })] };
    expect(orderTypeRefusal(cart, menus)).toBe('latte_1 메뉴는 현재 포장 주문이 중지되었습니다. 장바구니에서 제거해 주세요.');
    expect(orderTypeRefusal({ ...cart, lines: [cart.lines[0]!] }, menus)).toBeNull();
  });

  it.each([
    ['01012345678', '010-1234-****'],
    ['010-123-4567', '010-123-****'],
    ['12345', '12345'],
  ])('masks %s as %s', (phone, masked) => expect(maskedPhone(phone)).toBe(masked));
});
