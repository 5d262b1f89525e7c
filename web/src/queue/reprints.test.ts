import { queueOrderFromRow } from '../orders/queueOrder';
import { readOrderReceiptSnapshot } from '../orders/receiptSnapshot';
import { kitchenReprintData, receiptReprintData, withStampCustomer } from './reprints';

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

it('reprints the kitchen ticket with its place and pager', () => {
  expect(kitchenReprintData(order)).toMatchObject({ order_number: 'P-012', ticket_title: '[ 주문서 재발행 ]', order_type: '[매장/진동벨 7]' });
});
