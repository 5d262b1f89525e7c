import { describe, expect, it, vi } from 'vitest';
import { queueOrderFromRow } from '../orders/queueOrder';
import { readOrderReceiptSnapshot } from '../orders/receiptSnapshot';
import { dialogRefundReceipt, MANAGER_SIGNATURE_LINE, prepaidRefundLines, queueRefundReceipt, refundPaymentLines, refundReasonLine, stampCustomerPhone, type DialogRefundOrder } from './refundReceipt';

const context = {
  storeName: '미렐룬드 커피 시범점', storeAddress: '', storePhone: '', storeBizNumber: '', storeOwnerName: '',
  storeWifiSsid: '', storeWifiPassword: '', cashier: '이서연',
};
const snapshot = readOrderReceiptSnapshot({
  version: 2,
  order_id: 'o-1',
  order_number: 'P-012',
  display_number: '012',
  captured_at: '2026-12-17T00:50:00Z',
  pricing: {
    version: 1,
    items: [{ name: '라떼', qty: 2, unitPrice: 5000, options: 'ICE' }],
    subtotal: 10000,
    discount: 3000,
    discountLines: [{ label: '기프티콘', amount: 3000 }],
    gifticon: { label: '기프티콘', usedAmount: 3000 },
    total: 7000,
  },
  payments: [{ id: 'p1', method: 'card', amount: 7000, paid_at: '2026-12-17T00:50:00Z', status: 'approved', card_info: { kicc_terminal: { approval_no: '30001234', card_name: '시범카드', card_no: '1234-****' } } }],
});
const order = queueOrderFromRow({ id: 'o-1', order_number: 'P-012', display_number: '012', status: 'completed', total: 7000, order_items: [], payments: [] });

describe('queue refund receipt', () => {
  it('prints the sale lines, the gifticon line before the card refund, and the refund approval on the slip', () => {
    const receipt = queueRefundReceipt(order, snapshot, {
      refundedAt: new Date('2026-12-17T01:00:00Z'), items: [], amount: 7000, full: true, refundApprovalNo: '90001111', reasonLabel: '품질불만',
    }, context);
    expect(receipt).toMatchObject({
      order_number: '환불-012',
      total: 10000,
      receipt_kind: 'refund',
      payment_method: '환불 (신용카드)',
      payments: [{ label: '기프티콘', amount: 3000 }, { label: '카드 환불', amount: 7000 }],
      card_slip: { approval_no: '90001111', message: '환불 승인', card_company: '시범카드', amount: 7000 },
    });
    const lines = receipt.payment_details as string[];
    expect(lines).toEqual(expect.arrayContaining(['구분: 전체 환불', '원승인번호: 30001234', '환불 승인번호: 90001111', '원결제: 신용카드 7,000원']));
    expect(lines.at(-1)).toBe(MANAGER_SIGNATURE_LINE);
  });

  it('prints refunded lines with the VAT of the refund, and a slip without approval as a sales slip', () => {
    const receipt = queueRefundReceipt(order, snapshot, {
      refundedAt: new Date('2026-12-17T01:00:00Z'), items: [{ name: '라떼', quantity: 1, amount: 3500 }], amount: 3500, full: false, reasonLabel: '파손',
    }, context);
    expect(receipt).toMatchObject({ total: 3500, vat: 318, vat_taxable: 3182, items: [{ name: '라떼', qty: 1, price: 3500, discount: 0 }], card_slip: { message: '환불 매출표' } });
    expect(receipt.payments).toEqual([{ label: '카드 환불', amount: 3500 }]);
  });
});

describe('refund payment lines', () => {
  it('keeps split payments only when they add up to the refund', () => {
    const info = { split_payments: [{ method: 'card', amount: 4000 }, { method: 'cash', label: '현금', amount: 3000 }] };
    expect(refundPaymentLines(info, 'mixed', 7000)).toEqual([{ label: '카드 환불', amount: 4000 }, { label: '현금 환불', amount: 3000 }]);
    expect(refundPaymentLines(info, 'mixed', 5000)).toEqual([{ label: '복합결제 환불', amount: 5000 }]);
  });
});

describe('dialog refund receipt', () => {
  const dialogOrder: DialogRefundOrder = {
    id: 'o-1', orderNumber: '012', paymentMethod: 'card', paymentAmount: 7000, paidAt: '2026-12-17T00:50:00Z', paymentCardInfo: null,
    cardName: null, cardNo: null, approvalNo: null, refundedAmount: 0, items: [{ id: 'i1', unitPrice: 5000 }],
  };
  // The whole refund of a 10,000 sale paid 3,000 by voucher and 7,000 by card gives back the 7,000 paid.
  const details = {
    lines: [{ orderItemId: 'i1', menuName: '라떼', quantity: 2, amount: 7000 }], amount: 7000, full: true, reasonLabel: '파손', memo: '',
    stampLines: [], prepaidLines: ['─ 매장 선결제 잔액 ─'], now: new Date('2026-12-17T01:00:00Z'),
  };

  it('prints the whole refund of a voucher sale as the sale: the voucher line, then the card refund of what was paid', () => {
    const receipt = dialogRefundReceipt(dialogOrder, snapshot, details, context);
    expect(receipt).toMatchObject({
      items: [{ name: '(ICE)라떼', qty: 2, unit_price: 5000 }],
      subtotal: 10000,
      total: 10000,
      vat: 909,
      payments: [{ label: '기프티콘', amount: 3000 }, { label: '카드 환불', amount: 7000 }],
      card_slip: { amount: 7000 },
    });
    expect(receipt.payment_details).toEqual(expect.arrayContaining(['구분: 전체 환불', '원결제: 신용카드 10,000원']));
  });

  it('is an exact full refund only when nothing was refunded before and it gives back what was paid', () => {
    const after = dialogRefundReceipt({ ...dialogOrder, refundedAmount: 1000 }, snapshot, { ...details, amount: 6000 }, context);
    expect(after).toMatchObject({ total: 6000, vat: 545, payments: [{ label: '카드 환불', amount: 6000 }] });
    expect(after.payment_details).toEqual(expect.arrayContaining(['환불 품목: 라떼 x2', '─ 매장 선결제 잔액 ─']));
    expect(dialogRefundReceipt(dialogOrder, snapshot, { ...details, amount: 10000 }, context)).toMatchObject({ total: 10000, payments: [{ label: '카드 환불', amount: 10000 }] });
  });
});

describe('the reason line', () => {
  it.each<[string, string | undefined, string]>([
    ['파손', undefined, '환불 사유: 파손'],
    ['파손', '', '환불 사유: 파손'],
    // The server keeps the reason as the memo when none was typed.
    ['파손', '파손', '환불 사유: 파손'],
    ['파손', '파손: 컵 깨짐', '환불 사유: 파손 / 컵 깨짐'],
    ['기타', '고객 변심', '환불 사유: 기타 / 고객 변심'],
  ])('%s with the memo %j prints %s', (label, memo, line) => {
    expect(refundReasonLine(label, memo)).toBe(line);
  });
});

describe('refund receipt look-ups', () => {
  it('reads the prepaid balance given back by its refunded amount', async () => {
    const rpc = async () => ({ data: { found: true, refunded_amount: 5300, balance_after: 15300 }, error: null });
    expect(await prepaidRefundLines(rpc, 'o-1', {})).toEqual(['─ 매장 선결제 잔액 ─', '환불 환원액      5,300원', '환불 후 잔액      15,300원']);
  });

  it('asks for the member only when the sale earned stamps', async () => {
    const rpc = vi.fn(async () => ({ data: { found: true, phone: '01012345678' }, error: null }));
    expect(await stampCustomerPhone(rpc, 'o-1', {}, ['포인트 사용: 0'])).toBeNull();
    expect(rpc).not.toHaveBeenCalled();
    expect(await stampCustomerPhone(rpc, 'o-1', { p_store_id: 's' }, ['스탬프 적립: +1개 (누적 3/10)'])).toBe('01012345678');
    expect(rpc).toHaveBeenCalledWith('pos_secure_lookup_order_customer', { p_order_id: 'o-1', p_store_id: 's' });
  });
});
