import { queueOrderFromRow } from '../orders/queueOrder';
import { readOrderReceiptSnapshot } from '../orders/receiptSnapshot';
import { enqueueReceipt } from '../printing/printQueue';
import { kitchenReprintData, printRefundReceiptOf, receiptReprintData, refundReceiptNotice, reprintPrepaidLines, withStampCustomer } from './reprints';

vi.mock('../printing/printQueue', () => ({ enqueueReceipt: vi.fn(async () => true) }));

const context = { storeName: '', storeAddress: '서울', storePhone: '', storeBizNumber: '123-45-67890', storeOwnerName: '김도윤', storeWifiSsid: 'Mirelund_Guest', storeWifiPassword: 'latte1234', cashier: '박지호' };
const snapshot = readOrderReceiptSnapshot({
  version: 2,
  order_id: 'd1',
  order_number: 'P-012',
  display_number: '012',
  captured_at: '2025-01-01T00:00:00Z',
  pricing: { version: 1, items: [{ name: '아메리카노', qty: 2, unitPrice: 4500, options: 'ICE' }], subtotal: 9000, discount: 0, total: 9000 },
  payments: [{ id: 'p1', method: 'card', amount: 9000, status: 'approved', paid_at: '2025-01-01T00:01:00Z', card_info: { kicc_terminal: { approval_no: 'A1', card_name: '시범카드' }, last4: '1111' } }],
  stamp_receipt: { added: 1, current_count: 3, target_count: 10 },
});
const order = queueOrderFromRow({ id: 'd1', order_number: 'P-012', channel: 'pos', pickup_type: 'store', table_number: '7', status: 'ready' });

it('rebuilds a receipt from the server snapshot, with the pager, card slip and stamp customer line', async () => {
  const receipt = receiptReprintData(order, snapshot, null, context)!;
  expect(receipt).toMatchObject({
    order_number: '012',
    pager_number: 7,
    items: [{ name: '(ICE)아메리카노', qty: 2, unit_price: 4500 }],
    total: 9000,
    vat: 818,
    vat_taxable: 8182,
    payment_method: '신용카드',
    receipt_kind: 'reprint',
    printed_at: '2025-01-01 (수)09:01',
    store_name: 'Mirelund Coffee',
    store_address: '서울',
    // The names the printer's receipt record reads: other names drop these lines from the paper.
    store_biz_number: '123-45-67890',
    store_owner: '김도윤',
    store_wifi_ssid: 'Mirelund_Guest',
    store_wifi_password: 'latte1234',
    cashier: '박지호',
    payments: [{ label: '신용카드', amount: 9000 }],
    card_slip: { card_no: '****-****-****-1111', installment: '일시불', card_company: '시범카드', approval_no: 'A1', amount: 9000, message: '재발행' },
    payment_details: ['스탬프 적립: +1개 (누적 3/10)'],
  });
  expect(receipt).not.toHaveProperty('store_phone');
  const rpc = vi.fn(async () => ({ data: { found: true, phone: '01012345678' }, error: null }));
  expect((await withStampCustomer(receipt, order, rpc, {})).payment_details).toEqual(['적립 고객: 010-****-5678', '스탬프 적립: +1개 (누적 3/10)']);
  expect(receiptReprintData(order, null, null, context)).toBeNull();
});

it('puts the store prepaid balance lines of a prepaid sale before its detail lines, and asks for them only then', async () => {
  const prepaid = readOrderReceiptSnapshot({
    version: 2, order_id: 'd2', order_number: 'P-013', display_number: '013', captured_at: '2025-01-01T00:00:00Z',
    pricing: { version: 1, items: [{ name: '라떼', qty: 1, unitPrice: 5000 }], subtotal: 5000, discount: 0, total: 5000 },
    payments: [{ id: 'p2', method: 'store_prepaid', amount: 5000, status: 'approved', paid_at: '2025-01-01T00:01:00Z' }],
  });
  const rpc = vi.fn(async () => ({ data: { found: true, used_amount: 5000, balance_before: 30000, balance_after: 25000 }, error: null }));
  const lines = await reprintPrepaidLines(prepaid, null, 'd2', rpc, { p_store_id: 's' });
  expect(lines).toEqual(['─ 매장 선결제 잔액 ─', '선결제 충전잔액   30,000원', '이번 사용액      -5,000원', '결제 후 잔액      25,000원']);
  expect(rpc).toHaveBeenCalledWith('pos_order_prepaid_receipt_details', { p_order_id: 'd2', p_store_id: 's' });
  expect(receiptReprintData(order, prepaid, null, context, lines)!.payment_details).toEqual(lines);
  rpc.mockClear();
  expect(await reprintPrepaidLines(snapshot, null, 'd1', rpc, {})).toEqual([]);
  expect(rpc).not.toHaveBeenCalled();
});

it('leaves the paid time out of a reprint whose snapshot gives none that reads', () => {
  const unpaid = readOrderReceiptSnapshot({
    version: 2, order_id: 'd3', order_number: 'P-014', display_number: '014', captured_at: '결제 시각 미상',
    pricing: { version: 1, items: [{ name: '라떼', qty: 1, unitPrice: 5000 }], subtotal: 5000, discount: 0, total: 5000 },
    payments: [{ id: 'p3', method: 'cash', amount: 5000, status: 'approved' }],
  });
  expect(receiptReprintData(order, unpaid, null, context)).not.toHaveProperty('printed_at');
});

it('reprints the kitchen ticket with its place and pager', () => {
  expect(kitchenReprintData(order)).toMatchObject({ order_number: 'P-012', ticket_title: '[ 주문서 재발행 ]', order_type: '[매장/진동벨 7]' });
});

describe('refund receipts after a refund or cancellation', () => {
  const answers: Record<string, unknown> = {
    pos_read_order_payment: { method: 'card', amount: 9000, paid_at: '2025-01-01T00:01:00Z', card_info: { kicc_terminal: { approval_no: 'A1' } } },
    pos_order_stamp_reversal: { revoked_stamps: 1, current_count: 2, target_count: 10, coupons_revoked: 0 },
    pos_order_prepaid_refund: { found: true, refunded_amount: 4000, balance_after: 12000 },
    pos_secure_lookup_order_customer: { found: true, phone: '01012345678' },
  };
  const world = (snapshotAnswer: unknown) => {
    const calls: Array<[string, Record<string, unknown>]> = [];
    const rpc = vi.fn(async (name: string, args: Record<string, unknown>) => {
      calls.push([name, args]);
      return { data: name === 'pos_get_order_receipt_snapshot' ? snapshotAnswer : answers[name] ?? null, error: null };
    });
    return { rpc, calls };
  };
  const credentials = { p_store_id: 'store-1', p_operator_token: 'op' };

  it('prints the stamps taken back, the prepaid balance given back and the member, from the server snapshot', async () => {
    vi.mocked(enqueueReceipt).mockClear();
    const { rpc, calls } = world(null);
    const outcome = await printRefundReceiptOf({ ...order, receiptSnapshot: snapshot }, { success: true, refundAmount: 9000, reasonLabel: '고객요청' }, rpc, credentials, context);
    expect(outcome).toBe('printed');
    const receipt = vi.mocked(enqueueReceipt).mock.calls[0]![0] as { payment_details: string[] };
    expect(receipt.payment_details).toEqual(expect.arrayContaining([
      '환불 사유: 고객요청',
      '스탬프 차감: -1개 (잔여 2/10)',
      '─ 매장 선결제 잔액 ─',
      '환불 환원액      4,000원',
      '환불 후 잔액      12,000원',
      '적립 고객: 010-****-5678',
    ]));
    // Every re-read names the store: without it the server answers nothing.
    expect(calls.map(([, args]) => args.p_store_id)).toEqual(calls.map(() => 'store-1'));
  });

  it('prints nothing for a paid order whose server snapshot cannot be read, and says why', async () => {
    vi.mocked(enqueueReceipt).mockClear();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { rpc } = world(null);
    expect(await printRefundReceiptOf(order, { success: true }, rpc, credentials, context)).toBe('no_snapshot');
    expect(enqueueReceipt).not.toHaveBeenCalled();
  });

  it.each([
    ['no_snapshot', 'cancel', '취소는 완료됐지만 서버 영수증 원본을 확인하지 못해 인쇄를 중단했습니다.'],
    ['no_snapshot', 'refund', '환불은 완료됐지만 서버 영수증 원본을 확인하지 못해 인쇄를 중단했습니다.'],
    ['not_printed', 'refund', '환불은 완료됐지만 환불 영수증 인쇄에 실패했습니다.'],
    ['printed', 'cancel', null],
  ] as const)('%s after a %s reads %j', (outcome, kind, text) => {
    expect(refundReceiptNotice(outcome, kind)).toBe(text);
  });
});
