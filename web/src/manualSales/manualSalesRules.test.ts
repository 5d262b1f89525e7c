import { describe, expect, it } from 'vitest';
import { amountOf, amountText, manualSaleReceipt, manualSalesOf, recordedNotice, todayWindow, validTotal } from './manualSalesRules';

const STORE = { storeName: '', storeAddress: '서울 어딘가 1', storePhone: '', storeBizNumber: '123-45-67890', storeOwnerName: '' };

describe('manual sale amounts', () => {
  it.each([
    ['1,200원', 1200, '1,200'],
    ['12000', 12000, '12,000'],
    ['원', 0, ''],
    ['', 0, ''],
    ['-3,000', 3000, '3,000'],
  ])('%j records %i and shows %j', (typed, amount, shown) => {
    expect(amountOf(typed)).toBe(amount);
    expect(amountText(typed)).toBe(shown);
  });

  it.each([
    ['2026-03-14T14:59:59Z', '2026-03-14T00:00:00+09:00', '2026-03-15T00:00:00+09:00'],
    ['2026-03-14T15:00:00Z', '2026-03-15T00:00:00+09:00', '2026-03-16T00:00:00+09:00'],
  ])('at %s today runs from %s to %s', (now, start, end) => {
    expect(todayWindow(new Date(now))).toEqual({ start, end });
  });

  it('sums only the sales that are not voided', () => {
    const sales = manualSalesOf([
      { id: 'a', amount: 12000, method: 'transfer', memo: '', staff_name: '이서연', created_at: '2026-03-14T01:00:00Z', voided_at: null },
      { id: 'b', amount: 3000, method: 'other', memo: 'x', staff_name: null, created_at: '2026-03-14T02:00:00Z', voided_at: '2026-03-14T03:00:00Z' },
    ]);
    expect(validTotal(sales)).toBe(12000);
    expect(sales[0]).toMatchObject({ memo: null, staffName: '이서연', voidedAt: null });
    expect(recordedNotice(12000, 'transfer')).toBe('12,000원 (계좌이체) 등록 완료 — 영수증 출력');
  });
});

describe('manual sale receipt', () => {
  it('carries the memo in the line and the details when there is one', () => {
    const receipt = manualSaleReceipt({ amount: 12000, method: 'transfer', memo: ' 업체 입금 ', staffName: '이서연', store: STORE, posNo: '01', billNo: '000007' });
    expect(receipt).toEqual({
      order_number: '수기-000007',
      items: [{ name: '수기 매출 — 업체 입금', qty: 1, price: 12000, unit_price: 12000, discount: 0 }],
      subtotal: 12000,
      discount: 0,
      total: 12000,
      payment_method: '계좌이체 (수기)',
      receipt_kind: 'sale',
      store_name: 'Mirelund Coffee',
      store_address: '서울 어딘가 1',
      store_biz_number: '123-45-67890',
      pos_no: '01',
      bill_no: '000007',
      cashier: '이서연',
      payments: [{ label: '계좌이체 (수기)', amount: 12000 }],
      payment_details: ['─ 수기 매출 등록 ─', '결제수단   계좌이체', '메모   업체 입금', '등록 직원   이서연'],
    });
  });

  it('reads "수기 매출" without a memo and leaves the memo line out', () => {
    const receipt = manualSaleReceipt({ amount: 500, method: 'other', memo: '  ', staffName: null, store: STORE, posNo: '02', billNo: '000001' });
    expect((receipt.items as Array<{ name: string }>)[0]?.name).toBe('수기 매출');
    expect(receipt.payment_details).toEqual(['─ 수기 매출 등록 ─', '결제수단   기타']);
  });
});
