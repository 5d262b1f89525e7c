import {
  koreanDateTimeWithWeekday,
  orderPaymentLabel,
  paymentMethodLabel,
  postpayClaimLines,
  readOrderReceiptSnapshot,
  readPostpayStampClaim,
  reprintDataFromSnapshot,
  stampReceiptLines,
} from './receiptSnapshot';

const pricing = { version: 1, items: [{ name: '아메리카노', qty: 1, unitPrice: 4500, options: 'ICE, 샷추가' }, { name: '라떼', qty: 2, unitPrice: 5000, options: '아이스 ' }], subtotal: 14500, discount: 0, total: 14500 };
const snapshot = {
  version: 2,
  order_id: ' o-1 ',
  order_number: 'P-012',
  display_number: '012',
  captured_at: '2025-01-01T00:00:00Z',
  pricing,
  payments: [{ id: 'p1', method: 'card', amount: 14500.4, paid_at: '2025-01-01T00:01:00Z' }, { method: 'cash' }, 'x'],
  stamp_receipt: { added: 1, coupons_issued: 2, current_count: 10, target_count: 10, is_completed: true },
  postpay_stamp_claim: { status: 'claimed', claim_code: 'abcdef-012345-ABCDEF', claimed_count: 2, claimed_by: '박지호', claimed_at: '2025-01-01T06:30:00Z' },
};

describe('receipt snapshots', () => {
  it('reads a version 2 snapshot from a row, dropping unusable payments', () => {
    const read = readOrderReceiptSnapshot({ receipt_snapshot: snapshot });
    expect(read).toMatchObject({ order_id: 'o-1', display_number: '012', payments: [{ id: 'p1', amount: 14500 }] });
    expect(read?.postpay_stamp_claim?.claim_code).toBe('ABCDEF-012345-ABCDEF');
    expect(readOrderReceiptSnapshot({ receipt_snapshot: { ...snapshot, version: 1 } })).toBeNull();
    expect(readOrderReceiptSnapshot({ ...snapshot, captured_at: ' ' })).toBeNull();
    expect(readPostpayStampClaim({ status: 'pending' })).toBeNull();
  });

  it('makes reprint data with temperatures before the names and the detail lines', () => {
    const data = reprintDataFromSnapshot(snapshot);
    expect(data).toMatchObject({ evidenceKey: 'o-1:2025-01-01T00:00:00Z', orderNumber: '012', paidAt: '2025-01-01T00:01:00Z' });
    expect(data?.items).toEqual([
      { name: '(ICE)아메리카노', qty: 1, price: 4500, unit_price: 4500, discount: 0, options: '샷추가' },
      { name: '(아이스)라떼', qty: 2, price: 5000, unit_price: 5000, discount: 0 },
    ]);
    expect(data?.detailLines).toEqual([
      '스탬프 적립: +1개 (누적 10/10)',
      '[쿠폰] 스탬프 보상 쿠폰 2장이 발급되었습니다',
      '사후 스탬프 적립 완료: 2개',
      '처리 직원: 박지호',
      '처리 시각: 2025-01-01 15:30 (KST)',
    ]);
  });

  it.each([
    [
      'an amount voucher with its balance',
      { label: '모바일 금액권', usedAmount: 5000, balanceBefore: 10000, balanceAfter: 5000, additionalPaymentAmount: 9500 },
      ['─ 기프티콘 사용내역 ─', '모바일 금액권 사용액 5,000원', '승인 후 잔액 5,000원', '추가 결제액 9,500원'],
    ],
    ['an exchange voucher without a balance, paying all', { label: '', usedAmount: 4500, additionalPaymentAmount: 0 }, ['─ 기프티콘 사용내역 ─', '기프티콘 사용액 4,500원', '추가 결제액 0원']],
    ['no voucher used', { label: '기프티콘', usedAmount: 0, additionalPaymentAmount: 4500 }, []],
  ])('voucher lines of the pricing come before the stamp lines: %s', (_name, gifticon, voucherLines) => {
    const data = reprintDataFromSnapshot({ ...snapshot, pricing: { ...pricing, gifticon }, postpay_stamp_claim: null });
    expect(data?.detailLines).toEqual([...voucherLines, '스탬프 적립: +1개 (누적 10/10)', '[쿠폰] 스탬프 보상 쿠폰 2장이 발급되었습니다']);
  });

  it('brings back the cash receipts the card information keeps, before the voucher lines, on every reprint', () => {
    const cardInfo = {
      kicc_terminal: { approval_no: '40871925' },
      cash_receipts: [
        { approval_no: '731200451', purpose: '00', amount: 3000, scope: 'cash', mode: 'regular' },
        { approval_no: '731200452', purpose: '01', amount: 4500, scope: 'gifticon_exchange', mode: 'regular' },
        { approval_no: ' ', amount: 100 },
      ],
    };
    const gifticon = { label: '모바일 금액권', usedAmount: 4500, additionalPaymentAmount: 10000 };
    const expected = [
      '─ 현금영수증 승인내역 ─',
      '현금 결제분 (소득공제) 3,000원',
      '승인번호 731200451',
      '기프티콘 사용분 (지출증빙) 4,500원',
      '승인번호 731200452',
      '─ 기프티콘 사용내역 ─',
      '모바일 금액권 사용액 4,500원',
      '추가 결제액 10,000원',
    ];
    const base = { ...snapshot, pricing: { ...pricing, gifticon }, stamp_receipt: null, postpay_stamp_claim: null };
    expect(reprintDataFromSnapshot({ ...base, card_info: cardInfo })?.detailLines).toEqual(expected);
    // Kept on the payment only.
    expect(reprintDataFromSnapshot({ ...base, payments: [{ id: 'p1', method: 'cash', amount: 14500, card_info: cardInfo }] })?.detailLines).toEqual(expected);
  });

  it.each([
    [{ added: 2, coupons_issued: 0, current_count: 3, target_count: 10, is_completed: false, is_backfilled: true }, ['스탬프 적립: +2개 (과거 거래)']],
    [{ added: 1, coupons_issued: 1, current_count: null, target_count: 10, is_completed: false, is_backfilled: false }, ['스탬프 적립: +1개 (과거 거래)', '[쿠폰] 스탬프 보상 쿠폰이 발급되었습니다']],
    [{ added: 0, coupons_issued: 1, current_count: 1, target_count: 10, is_completed: true, is_backfilled: false }, []],
  ])('stamp receipt %j reads %j', (receipt, lines) => {
    expect(stampReceiptLines(receipt)).toEqual(lines);
  });

  it('shows no claim lines unless claimed', () => {
    expect(postpayClaimLines(readPostpayStampClaim({ status: 'active', claimed_count: 1 }))).toEqual([]);
  });
});

it.each([
  [{ paymentAmount: 0, inumberAmount: 4500, hasStampCoupon: true, method: 'card' }, '기프티콘'],
  [{ paymentAmount: 0, inumberAmount: 0, hasStampCoupon: true, method: 'card' }, '스탬프 쿠폰'],
  [{ paymentAmount: 100, inumberAmount: 4500, hasStampCoupon: true, method: 'store_prepaid' }, '매장 잔액'],
  [{ paymentAmount: 100, inumberAmount: 0, hasStampCoupon: false, method: 'bitcoin' }, '결제수단 미확인'],
])('payment facts %j are labelled %s', (facts, label) => {
  expect(orderPaymentLabel(facts)).toBe(label);
});

it('labels methods and writes Korean times with the weekday', () => {
  expect(paymentMethodLabel('easy')).toBe('간편결제');
  expect(koreanDateTimeWithWeekday('2025-01-01T00:00:00Z')).toBe('2025-01-01 (수)09:00');
  expect(koreanDateTimeWithWeekday('2025-01-04T15:30:00Z')).toBe('2025-01-05 (일)00:30');
});
