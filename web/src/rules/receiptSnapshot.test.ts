import { buildReceiptSnapshot, gifticonAsPayment, readReceiptSnapshot, receiptPaymentLines, wholeWon } from './receiptSnapshot';
import { maskCustomerPhone, withStampCustomerLine } from './stampLine';

describe('receipt snapshot version 1', () => {
  it.each([
    [1234.5, 1235],
    ['3000', 3000],
    [-5, 0],
    ['', 0],
    ['12a', 0],
    [null, 0],
    [Infinity, 0],
  ])('whole won of %j is %i', (value, expected) => {
    expect(wholeWon(value)).toBe(expected);
  });

  it('normalises items, amounts, discount lines and the gifticon', () => {
    expect(
      buildReceiptSnapshot({
        items: [
          { name: ' 라떼 ', qty: '0', unitPrice: '4500', options: ' ICE ' },
          { name: '아메리카노', qty: 2.9, unitPrice: -1, options: '  ' },
          { name: '  ', qty: 1, unitPrice: 100 },
        ],
        subtotal: 13500,
        discount: 20000,
        discountLines: [{ label: ' 쿠폰 ', amount: 1000 }, { label: '', amount: 500 }, { label: '영', amount: 0 }],
        total: '9000',
        gifticon: { label: ' ', usedAmount: 3000, balanceBefore: 5000, balanceAfter: 'x', additionalPaymentAmount: 0 },
      }),
    ).toEqual({
      version: 1,
      items: [
        { name: '라떼', qty: 1, unitPrice: 4500, options: 'ICE' },
        { name: '아메리카노', qty: 2, unitPrice: 0 },
      ],
      subtotal: 13500,
      discount: 13500,
      discountLines: [{ label: '쿠폰', amount: 1000 }],
      total: 9000,
      gifticon: { label: '기프티콘', usedAmount: 3000, balanceBefore: 5000, additionalPaymentAmount: 0 },
    });
  });

  it('leaves out a gifticon without a used amount', () => {
    expect(buildReceiptSnapshot({ items: [], gifticon: { label: 'G', usedAmount: 0 } })).not.toHaveProperty('gifticon');
  });

  it.each([
    ['the order record', { receipt_snapshot: { version: 1, items: [{ name: 'A', qty: 1, unitPrice: 1 }] } }, true],
    ['the snapshot itself', { version: 1, items: [{ name: 'A', qty: 1, unitPrice: 1 }] }, true],
    ['version 2', { version: 2, items: [{ name: 'A', qty: 1, unitPrice: 1 }] }, false],
    ['only blank items', { version: 1, items: [{ name: ' ' }] }, false],
    ['nothing', null, false],
  ])('reads %s', (_, record, readable) => {
    expect(readReceiptSnapshot(record) !== null).toBe(readable);
  });
});

describe('gifticon as payment', () => {
  it('moves the used amount into the total and keeps the voucher surplus as a difference discount', () => {
    const pricing = {
      subtotal: 12000,
      discount: 7000,
      discountLines: [{ label: '쿠폰', amount: 1000 }, { label: '기프티콘', amount: 6000 }],
      total: 5000,
      gifticon: { label: '스타 기프티콘', usedAmount: 5000 },
    };
    expect(gifticonAsPayment(pricing)).toEqual({
      ...pricing,
      discount: 2000,
      discountLines: [{ label: '쿠폰', amount: 1000 }, { label: '기프티콘 차액 할인', amount: 1000 }],
      total: 10000,
      vat: 909,
      vatTaxable: 9091,
      gifticonPayment: { label: '기프티콘', amount: 5000 },
    });
    expect(receiptPaymentLines(pricing, '카드', 5000)).toEqual([
      { label: '기프티콘', amount: 5000 },
      { label: '카드', amount: 5000 },
    ]);
  });

  it.each(['내 기프티콘', ' 내 기프티콘 '])('removes every gifticon line when nothing is left over (voucher label %j)', (label) => {
    const result = gifticonAsPayment({
      subtotal: 5000,
      discount: 5000,
      discountLines: [{ label: '내 기프티콘', amount: 5000 }, { label: '기프티콘', amount: 100 }],
      total: 0,
      gifticon: { label, usedAmount: 5000 },
    });
    expect(result.discountLines).toEqual([]);
    expect(result).toMatchObject({ total: 5000, discount: 0 });
  });

  it('moves nothing without a used gifticon', () => {
    const result = gifticonAsPayment({ subtotal: 11000, discount: 0, discountLines: [{ label: ' ', amount: 5 }], total: 11000, gifticon: null });
    expect(result).toEqual({ subtotal: 11000, discount: 0, discountLines: [], total: 11000, gifticon: null, vat: 1000, vatTaxable: 10000 });
    expect(receiptPaymentLines({ subtotal: 0, discount: 0, total: 0 }, '현금', 0)).toEqual([]);
  });
});

describe('stamp customer line', () => {
  it.each([
    ['010-1234-5678', '010-****-5678'],
    ['0212345678', '02-****-5678'],
    ['021235678', '02-***-5678'],
    ['0311235678', '031-***-5678'],
    ['15881234', '****-1234'],
    ['123', null],
  ])('masks %s as %s', (phone, masked) => {
    expect(maskCustomerPhone(phone)).toBe(masked);
  });

  it('puts the customer line right before the first stamp line, once', () => {
    const lines = ['결제: 카드', ' 스탬프 적립: 1개', '스탬프 적립: 2개'];
    expect(withStampCustomerLine(lines, '01012345678')).toEqual(['결제: 카드', '적립 고객: 010-****-5678', ' 스탬프 적립: 1개', '스탬프 적립: 2개']);
    const already = ['적립 고객: 010-****-0000', '스탬프 적립: 1개'];
    expect(withStampCustomerLine(already, '01012345678')).toEqual(already);
    expect(withStampCustomerLine(['결제: 카드'], '01012345678')).toEqual(['결제: 카드']);
    expect(withStampCustomerLine(lines, '12')).toEqual(lines);
  });
});
