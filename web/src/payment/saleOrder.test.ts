import { describe, expect, it, vi } from 'vitest';
import type { CartLine } from '../ordering/cart';
import { readOrderReceiptSnapshot } from '../orders/receiptSnapshot';
import {
  orderRefusalText,
  cartRefusalMessage,
  cardInfoOf,
  cashReceiptCardInfo,
  cashReceiptLines,
  maskedReceiptIdentifier,
  orderLines,
  saleDetailLines,
  localSaleReceiptData,
  saleCashReceipts,
  saleReceiptData,
  validateCart,
  withCashReceipts,
  withGiftReceipt,
  VALIDATION_FAILED,
  withVoucherSnapshot,
} from './saleOrder';

const line = (fields: Partial<CartLine> = {}): CartLine => ({
  cartId: 'c1',
  menuId: 'americano',
  name: '아메리카노',
  basePrice: 2800,
  optionPrice: 500,
  qty: 2,
  isPackaging: false,
  options: { shot: { groupId: 'shot', groupName: '샷 추가', choiceId: 'extra', name: '샷 추가', price: 500 } },
  ...fields,
});

const context = {
  storeName: '미렐룬드 커피 시범점',
  storeAddress: '',
  storePhone: '',
  storeBizNumber: '',
  storeOwnerName: '',
  storeWifiSsid: '',
  storeWifiPassword: '',
  cashier: '박지호',
};

const snapshot = (method: string, cardInfo: Record<string, unknown> | null) =>
  readOrderReceiptSnapshot({
    version: 2,
    order_id: 'order-1',
    order_number: 'A012',
    display_number: '012',
    captured_at: '2026-12-17T01:00:00.000Z',
    pricing: { version: 1, items: [{ name: '아메리카노', qty: 1, unitPrice: 12000 }], subtotal: 12000, discount: 0, discountLines: [], total: 12000 },
    card_info: cardInfo,
    payments: [{ id: 'p1', method, amount: 12000, paid_at: '2026-12-17T01:00:00.000Z', status: 'paid', card_info: cardInfo }],
  })!;

describe('the order lines of a cart', () => {
  it('carries unit and line prices with the option ids and the take-out mark', () => {
    expect(orderLines([line(), line({ cartId: 'c2', options: {}, optionPrice: 0, qty: 1, isPackaging: true })])).toEqual([
      {
        menu_id: 'americano',
        menu_name: '아메리카노',
        quantity: 2,
        unit_price: 3300,
        total_price: 6600,
        selected_options: [{ group_id: 'shot', group_name: '샷 추가', choice_id: 'extra', choice_name: '샷 추가', name: '샷 추가', price: 500 }],
        special_request: '',
      },
      expect.objectContaining({ unit_price: 2800, total_price: 2800, selected_options: [], special_request: '포장' }),
    ]);
  });
});

describe('the receipt snapshot of a voucher sale', () => {
  const sale = (voucher: { amount: number; couponName: string; balanceBefore: number | null }) => ({
    cart: [line(), line({ cartId: 'c2', options: {}, optionPrice: 0, qty: 1, isPackaging: true })],
    subtotal: 9400,
    discount: voucher.amount,
    discountLines: [{ label: '기프티콘', amount: voucher.amount }],
    total: 9400 - voucher.amount,
    voucher: { couponNum: '912345678901', compCode: 'C01', couponType: '02', ...voucher },
  });

  it.each([
    ['the company answered the balance', { amount: 5000, couponName: '모바일 금액권', balanceBefore: 10000 }, 4000, { label: '모바일 금액권', usedAmount: 5000, balanceBefore: 10000, balanceAfter: 4000, additionalPaymentAmount: 4400 }],
    ['the balance after is worked out from the one before', { amount: 5000, couponName: ' ', balanceBefore: 6000 }, null, { label: '기프티콘', usedAmount: 5000, balanceBefore: 6000, balanceAfter: 1000, additionalPaymentAmount: 4400 }],
    ['no balance known', { amount: 9400, couponName: '아메리카노 교환권', balanceBefore: null }, null, { label: '아메리카노 교환권', usedAmount: 9400, additionalPaymentAmount: 0 }],
  ])('keeps the card information and adds the snapshot: %s', (_name, voucher, balanceAfter, gifticon) => {
    const info = withVoucherSnapshot({ inumber_redemption_audit: { coupon_num: '912345678901' } }, sale(voucher), balanceAfter);
    expect(info.inumber_redemption_audit).toEqual({ coupon_num: '912345678901' });
    expect(info.receipt_snapshot).toEqual({
      version: 1,
      items: [
        { name: '아메리카노', qty: 2, unitPrice: 3300, options: '샷 추가' },
        { name: '아메리카노', qty: 1, unitPrice: 2800, options: '포장' },
      ],
      subtotal: 9400,
      discount: voucher.amount,
      discountLines: [{ label: '기프티콘', amount: voucher.amount }],
      total: 9400 - voucher.amount,
      gifticon,
    });
  });
});

describe('the cart check', () => {
  it.each([
    ['price_mismatch', false, '메뉴 가격이 변경되었습니다. 카트를 비우고 최신 가격으로 다시 담아 주세요.'],
    ['OPTION_GROUP_ID_REQUIRED', false, '카트의 옵션 정보가 오래되었습니다. 메뉴를 다시 담아 주세요.'],
    ['OPTION_SOLD_OUT', false, '선택한 옵션 중 품절된 항목이 있습니다. 카트에서 해당 옵션을 변경한 뒤 다시 결제해 주세요.'],
    ['MENU_NOT_AVAILABLE_FOR_PICKUP_TYPE', true, '선택한 메뉴 중 현재 포장이 중지된 상품이 있습니다. 카트에서 제거해 주세요.'],
    ['MENU_NOT_AVAILABLE_FOR_PICKUP_TYPE', false, '선택한 메뉴 중 현재 매장 취식이 중지된 상품이 있습니다. 카트에서 제거해 주세요.'],
    ['SOMETHING_ELSE', false, '결제를 진행할 수 없습니다 (SOMETHING_ELSE).'],
  ])('reads %s (take-out %s)', (code, takeout, text) => {
    expect(cartRefusalMessage(code, takeout)).toBe(text);
  });

  it('checks dine-in lines first, then take-out lines, and stops at a refusal or an error', async () => {
    const rpc = vi.fn(async (_name: string, args: Record<string, unknown>) =>
      args.p_pickup_type === 'takeout' ? { data: { success: false, error: 'MENU_SOLD_OUT' }, error: null } : { data: { success: true }, error: null },
    );
    const cart = [line({ isPackaging: true }), line({ cartId: 'c2' })];
    expect(await validateCart(rpc, 'store', cart)).toEqual({ ok: false, message: expect.stringContaining('품절된 상품') });
    expect(rpc.mock.calls.map(([, args]) => args.p_pickup_type)).toEqual(['store', 'takeout']);
    const broken = vi.fn(async () => ({ data: null, error: { message: 'boom' } }));
    expect(await validateCart(broken, 'store', cart)).toEqual({ ok: false, message: VALIDATION_FAILED });
  });

  it('leaves market-price lines out of the check, and skips a pickup type with nothing else', async () => {
    const rpc = vi.fn(async (_name: string, _args: Record<string, unknown>) => ({ data: { success: true }, error: null }));
    const marketPrice = line({ cartId: 'custom_1700000000000', menuId: 'custom_1700000000000', name: '싯가', basePrice: 7000, optionPrice: 0, options: {}, qty: 1 });
    const cart = [marketPrice, line({ cartId: 'c2' }), { ...marketPrice, cartId: 'custom_1700000000001', menuId: 'custom_1700000000001', isPackaging: true }];
    expect(await validateCart(rpc, 'store', cart)).toEqual({ ok: true });
    expect(rpc).toHaveBeenCalledTimes(1);
    expect(rpc.mock.calls[0]![1]).toMatchObject({ p_pickup_type: 'store', p_items: [expect.objectContaining({ menu_id: 'americano' })] });
    expect(orderLines(cart)[0]).toMatchObject({ menu_id: 'custom_1700000000000', menu_name: '싯가', unit_price: 7000 });
  });
});

describe('the sale receipt', () => {
  it('prints what a cash customer handed over, or the amount paid when nothing was typed', () => {
    const receipt = (cashReceived: number) =>
      saleReceiptData({ snapshot: snapshot('cash', null), orderId: 'order-1', pagerNumber: 7, tender: 'cash', cashReceived, context });
    expect(receipt(20000)).toMatchObject({ order_number: '012', order_id: 'order-1', pager_number: 7, receipt_kind: 'sale', total: 12000, received_amount: 20000, payment_method: '현금' });
    expect(receipt(0)).toMatchObject({ received_amount: 12000 });
    expect(receipt(0)).not.toHaveProperty('card_slip');
  });

  it('prints the paid time in Korean time, and no time at all when the snapshot has none', () => {
    const paid = saleReceiptData({ snapshot: snapshot('cash', null), orderId: 'order-1', pagerNumber: null, tender: 'cash', cashReceived: 0, context });
    expect(paid).toMatchObject({ printed_at: '2026-12-17 (목)10:00' });
    const timeless = { ...snapshot('cash', null), payments: [{ ...snapshot('cash', null).payments[0]!, paid_at: 'not a time' }] };
    const receipt = saleReceiptData({ snapshot: timeless, orderId: 'order-1', pagerNumber: null, tender: 'cash', cashReceived: 0, context });
    expect(receipt).not.toBeNull();
    expect(receipt).not.toHaveProperty('printed_at');
  });

  it('keeps the raw reply with a card number masked, and whether the evidence is complete', () => {
    const result = {
      success: true,
      error_code: null,
      approval_no: '40871925',
      transaction_id: 'T1',
      transaction_date: '261217103000',
      card_name: '신한카드',
      card_no: '536148******7788',
      message: '정상승인',
      easy_pay_brand: null,
      raw_response: { SUC: '00', RS08: '261217000451', RQ04: '5361481234567788', RQ07: '2,800' },
    };
    expect(cardInfoOf(result, 'card').kicc_terminal).toMatchObject({
      payment_method: 'credit',
      evidence_status: 'complete',
      raw: { SUC: '00', RS08: '261217000451', RQ04: '536148******7788', RQ07: '2,800' },
    });
    expect(cardInfoOf({ ...result, transaction_id: ' ' }, 'easy').kicc_terminal).toMatchObject({ payment_method: 'easy', evidence_status: 'partial' });
  });

  it('prints the card slip of a card sale with the acquirer and the masked number, never the raw reply', () => {
    const cardInfo = cardInfoOf(
      {
        success: true,
        error_code: null,
        approval_no: '40871925',
        transaction_id: 'T1',
        transaction_date: '261217103000',
        card_name: '신한카드',
        card_no: '536148******7788',
        message: '정상승인',
        easy_pay_brand: null,
        raw_response: { RS11: '신한', RQ04: '5361481234567788' },
      },
      'card',
    );
    expect(JSON.stringify(cardInfo)).not.toContain('5361481234567788');
    const receipt = saleReceiptData({ snapshot: snapshot('card', cardInfo), orderId: 'order-1', pagerNumber: null, tender: 'card', cashReceived: 0, context });
    expect(receipt).toMatchObject({
      payment_method: '신용카드',
      card_slip: { card_no: '536148******7788', approval_no: '40871925', card_company: '신한카드', acquirer: '신한', message: 'KICC전송' },
    });
    expect(receipt).not.toHaveProperty('received_amount');
  });
});

describe('cash receipts of a sale', () => {
  it.each([
    ['010****5678', '010-****-****'],
    ['123-**-*****', '123-**-*****'],
    ['**12', '******12'],
    ['01012345678', '010-****-****'],
    ['1234567890', '123-**-*****'],
    ['1234567', '******67'],
    ['12', '****'],
  ])('masks %s as %s', (identifier, masked) => {
    expect(maskedReceiptIdentifier(identifier)).toBe(masked);
  });

  it('keeps no identifier in the card information and prints the approval lines', () => {
    const receipt = { approval_no: '731200451', transaction_id: 'T9', transaction_date: '261217103000', purpose: '00' as const, identifier: '010****5678', mode: 'regular' as const, amount: 12000, scope: 'cash' as const };
    expect(JSON.stringify(cashReceiptCardInfo([receipt]))).not.toContain('5678');
    expect(cashReceiptCardInfo([receipt]).cash_receipt).toEqual({ approval_no: '731200451', transaction_id: 'T9', transaction_date: '261217103000', purpose: '00', mode: 'regular' });
    expect(cashReceiptLines([receipt])).toEqual(['─ 현금영수증 승인내역 ─', '현금 결제분 (소득공제) 12,000원', '승인번호 731200451', '식별번호 010-****-****']);
  });
});

describe('the detail lines of the sale receipt', () => {
  const stampLines = ['스탬프 적립: +1개 (누적 3/10)'];
  it.each([
    { name: 'stamps with a linked phone', lines: stampLines, phone: '010-1234-5678', expected: ['적립 고객: 010-****-5678', ...stampLines] },
    { name: 'stamps without a phone', lines: stampLines, phone: null, expected: stampLines },
    { name: 'a phone without stamps', lines: ['기타'], phone: '01012345678', expected: ['기타'] },
    { name: 'a customer line already there', lines: ['적립 고객: 010-****-0000', ...stampLines], phone: '01012345678', expected: ['적립 고객: 010-****-0000', ...stampLines] },
  ])('puts the stamp customer before the first stamp line: $name', ({ lines, phone, expected }) => {
    expect(saleDetailLines({ snapshotLines: lines, cashReceipts: [], prepaid: null, customerPhone: phone })).toEqual(expected);
  });

  it('starts with the prepaid balance, then the cash receipts, then the snapshot lines', () => {
    const receipt = { approval_no: '1', transaction_id: 'T', transaction_date: 'D', purpose: '01' as const, identifier: '', mode: 'regular' as const, amount: 1000, scope: 'cash' as const };
    expect(saleDetailLines({ snapshotLines: stampLines, cashReceipts: [receipt], prepaid: { before: 50000, after: 47200, paid: 2800 }, customerPhone: '0212345678' })).toEqual([
      '─ 매장 선결제 잔액 ─',
      '선결제 충전잔액   50,000원',
      '이번 사용액      -2,800원',
      '결제 후 잔액      47,200원',
      '─ 현금영수증 승인내역 ─',
      '현금 결제분 (지출증빙) 1,000원',
      '승인번호 1',
      '적립 고객: 02-****-5678',
      ...stampLines,
    ]);
  });
});

describe('the text of an order the database refused', () => {
  it.each<[string | undefined, boolean, string]>([
    [undefined, false, '주문 생성에 실패했습니다.'],
    ['MENU_SOLD_OUT', false, '선택한 메뉴 중 품절된 상품이 있습니다. 카트에서 해당 상품을 제거한 뒤 다시 결제해 주세요.'],
    ['MENU_NOT_AVAILABLE_FOR_PICKUP_TYPE', true, '선택한 메뉴 중 현재 포장이 중지된 상품이 있습니다. 카트에서 제거해 주세요.'],
    // A code the cashier can do nothing with is not shown; the log keeps it.
    ['INVALID_TOTAL', false, '주문 생성에 실패했습니다.'],
    ['영업이 마감되어 주문을 받을 수 없습니다.', false, '영업이 마감되어 주문을 받을 수 없습니다.'],
  ])('%j reads %s', (error, takeout, text) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(orderRefusalText(error, takeout)).toBe(text);
  });
});

describe('the cash receipts of a sale with several', () => {
  const receipt = (approvalNo: string, scope: 'cash' | 'gifticon_exchange', identifier = '') => ({
    approval_no: approvalNo,
    transaction_id: `T${approvalNo}`,
    transaction_date: '261217103000',
    purpose: '00' as const,
    identifier,
    mode: 'regular' as const,
    amount: 3000,
    scope,
  });

  it('joins the voucher receipt to the ones the split lines keep, once each, without identifiers', () => {
    const lines = withCashReceipts({ split_total: 9000 }, [receipt('1', 'cash')]);
    const info = withGiftReceipt(lines, [receipt('2', 'gifticon_exchange', '01012345678'), receipt('1', 'cash')]) as Record<string, unknown>;
    expect(info).toMatchObject({ split_total: 9000, cash_receipt: { approval_no: '1' } });
    expect((info.cash_receipts as Array<{ approval_no: string }>).map((kept) => kept.approval_no)).toEqual(['1', '2']);
    expect(JSON.stringify(info)).not.toContain('01012345678');
    // A sale without a voucher receipt keeps its card information as it is.
    expect(withGiftReceipt(lines, [receipt('3', 'cash')])).toBe(lines);
  });

  it('prints the issued receipts with their mask, then the ones only the order keeps', () => {
    const shown = saleCashReceipts([receipt('2', 'gifticon_exchange', '01012345678')], withCashReceipts({}, [receipt('1', 'cash'), receipt('2', 'gifticon_exchange')]));
    expect(cashReceiptLines(shown)).toEqual([
      '─ 현금영수증 승인내역 ─',
      '기프티콘 사용분 (소득공제) 3,000원',
      '승인번호 2',
      '식별번호 010-****-****',
      '현금 결제분 (소득공제) 3,000원',
      '승인번호 1',
    ]);
  });
});

describe('the receipt of a sale waiting in the offline queue', () => {
  const iced = line({
    qty: 1,
    isPackaging: true,
    optionPrice: 500,
    options: {
      temperature: { groupId: 'temperature', groupName: '온도', choiceId: 'ice', name: 'ICE', price: 0 },
      shot: { groupId: 'shot', groupName: '샷 추가', choiceId: 'extra', name: '샷 추가', price: 500 },
    },
  });
  const marketPrice = line({ cartId: 'custom_1', menuId: 'custom_1', name: '싯가', basePrice: 7000, optionPrice: 0, options: {}, qty: 1 });
  const facts = {
    orderNumber: 'OFF-042',
    pagerNumber: null,
    cart: [iced, marketPrice],
    subtotal: 10300,
    discount: 300,
    discountLines: [{ label: '수동 할인', amount: 300 }, { label: '빈 줄', amount: 0 }],
    total: 10000,
    tender: 'cash' as const,
    cashReceived: 0,
    cardInfo: null,
    lastResult: null,
    context,
  };
  const approvalResult = {
    success: true,
    error_code: null,
    approval_no: '40871925',
    transaction_id: 'T1',
    transaction_date: '261217103000',
    card_name: '신한카드',
    card_no: '536148******7788',
    message: '정상승인',
    easy_pay_brand: null,
    raw_response: { RS11: '신한' },
  };

  it('prints the cart with the temperature before the name, the discount, and the queue number without a paid time', () => {
    const receipt = localSaleReceiptData({ ...facts, cashReceived: 20000 });
    expect(receipt).toMatchObject({
      order_number: 'OFF-042',
      items: [
        { name: '(ICE)아메리카노', qty: 1, price: 3300, unit_price: 3300, discount: 0, options: '포장, 샷 추가' },
        { name: '싯가', qty: 1, price: 7000, unit_price: 7000, discount: 0 },
      ],
      subtotal: 10300,
      discount: 300,
      discount_lines: [{ label: '수동 할인', amount: 300 }],
      total: 10000,
      vat: 909,
      vat_taxable: 9091,
      payment_method: '현금',
      receipt_kind: 'sale',
      store_name: '미렐룬드 커피 시범점',
      cashier: '박지호',
      received_amount: 20000,
      payments: [{ label: '현금', amount: 10000 }],
    });
    expect(receipt).not.toHaveProperty('printed_at');
    expect(receipt).not.toHaveProperty('card_slip');
    expect(receipt.items).not.toContainEqual(expect.objectContaining({ options: expect.stringContaining('ICE') }));
  });

  it.each([
    ['the card evidence the order was created with', { cardInfo: cardInfoOf(approvalResult, 'card'), lastResult: null }, { card_no: '536148******7788', acquirer: '신한', approval_no: '40871925' }],
    ['the last approval when the card information has none', { cardInfo: null, lastResult: approvalResult }, { card_company: '신한카드', acquirer: '신한', approval_no: '40871925' }],
  ])('prints the card slip from %s', (_name, given, slip) => {
    const receipt = localSaleReceiptData({ ...facts, tender: 'card', ...given });
    expect(receipt.card_slip).toMatchObject({ installment: '일시불', amount: 10000, message: 'KICC전송', ...slip });
    expect(receipt).not.toHaveProperty('received_amount');
  });
});
