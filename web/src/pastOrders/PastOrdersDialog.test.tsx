import { supabase } from '../db/client';
import type { OrderQueueValue } from '../orders/OrderQueueProvider';
import { fakeOf } from '../testkit/fakeDb';
import { press, render, settle, textOf } from '../testkit/render';
import { resetPrepaidSalesStart } from '../prepaid/salesStart';
import { usePrepaidChargeActions } from '../prepaid/usePrepaidChargeActions';
import { PastOrdersDialog } from './PastOrdersDialog';
import { pastChargeActions } from './pastOrderRules';

const sources = vi.hoisted(() => ({ refreshOrders: vi.fn(async () => undefined) }));
const printing = vi.hoisted(() => ({ enqueueReceipt: vi.fn(async (_receipt: Record<string, unknown>) => true), enqueueKitchenTicket: vi.fn() }));

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());
vi.mock('../orders/OrderQueueProvider', () => ({ useOrderQueue: () => ({ refreshOrders: sources.refreshOrders }) as unknown as OrderQueueValue }));
vi.mock('../printing/printQueue', () => printing);
vi.mock('../native/bridge', async (original) => ({ ...(await original<typeof import('../native/bridge')>()), isDesktopShell: () => true }));
vi.mock('../auth/AuthProvider', () => ({
  useAuth: () => ({ staff: { id: 'staff-1', name: '이서연', role: 'manager', permissions: [] }, operatorToken: 'op', storeName: '미렐룬드 커피 시범점' }),
}));
vi.mock('../store/StoreConnectionProvider', () => ({ useStoreConnection: () => ({ resolvedStoreId: 'store-1', deviceOrderToken: 'dot' }) }));

const db = fakeOf(supabase);
const orderRow = (id: string, number: string, status: string) => ({
  id, order_number: number, status, channel: 'pos', pickup_type: 'takeout', total: 4500, created_at: '2026-03-16T01:00:00Z',
  order_items: [{ menu_name: '아메리카노', quantity: 1 }], payments: [{ method: 'cash', amount: 4500 }],
});
// As the queue screen opens it: with the prepaid area's charge actions.
function Dialog() {
  return <PastOrdersDialog open onClose={() => {}} {...pastChargeActions(usePrepaidChargeActions())} />;
}
const rowOf = (container: HTMLElement, number: string) => container.querySelector<HTMLElement>(`.past-order[data-order="${number}"]`)!;

beforeEach(() => {
  db.reset();
  resetPrepaidSalesStart();
  printing.enqueueReceipt.mockClear();
  sources.refreshOrders.mockClear();
  vi.spyOn(window, 'confirm').mockReturnValue(true);
  db.onRpc('pos_list_order_rows', { data: [orderRow('o1', 'P001', 'completed'), orderRow('o2', 'P002', 'refunded')], error: null })
    .onRpc('pos_list_store_prepaid_transactions_range', { data: null, error: { message: 'Could not find the function' } });
});

it('lists the orders with a notice when the prepaid charges cannot be read', async () => {
  const { container } = await render(<Dialog />);
  await settle();
  expect(textOf(rowOf(container, 'P001'))).toContain('완료');
  expect(textOf(container)).toContain('지난 주문은 불러왔지만 선입금 충전 내역 조회에 실패했습니다.');
  expect(db.callsOf('pos_list_order_rows')[0]).toMatchObject({ p_store_id: 'store-1', p_limit: 250, p_offset: 0, p_operator_token: 'op' });
});

it('refuses to put an order back while another open order holds its number, and changes nothing', async () => {
  db.onRpc('pos_has_active_order_number_conflict', { data: true, error: null }).onRpc('pos_update_order_status', { data: { success: true }, error: null });
  const { container } = await render(<Dialog />);
  await settle();
  await press(rowOf(container, 'P001'), '완료 목록으로 되돌리기');
  await settle();
  expect(textOf(container)).toContain('현재 대기열에 같은 주문번호 P001가 있어 복원할 수 없습니다. 해당 주문을 먼저 완료해 주세요.');
  expect(db.callsOf('pos_has_active_order_number_conflict')[0]).toMatchObject({ p_order_number: 'P001', p_exclude_order_id: 'o1' });
  expect(db.callsOf('pos_update_order_status')).toHaveLength(0);

  db.onRpc('pos_has_active_order_number_conflict', { data: false, error: null });
  await press(rowOf(container, 'P001'), '완료 목록으로 되돌리기');
  await settle();
  expect(db.callsOf('pos_update_order_status')[0]).toMatchObject({ p_order_id: 'o1', p_order_number: null, p_status: 'ready', p_estimated_time: 0 });
  expect(sources.refreshOrders).toHaveBeenCalled();
  expect(rowOf(container, 'P001')).toBeNull();
});

it('numbers two refund events down from the first and reprints the chosen one', async () => {
  db.onRpc('pos_list_order_refund_receipts', {
    data: [
      { event_id: 'e2', refunded_at: '2026-03-16T03:00:00Z', amount: 2500, reason: 'damage', is_full: true },
      { event_id: 'e1', refunded_at: '2026-03-16T02:00:00Z', amount: 2000, reason: 'wrong', requires_manual_reconciliation: true },
    ],
    error: null,
  });
  const { container } = await render(<Dialog />);
  await settle();
  await press(rowOf(container, 'P002'), '환불 영수증 재출력');
  await settle();
  const chooser = document.querySelector<HTMLElement>('[aria-label="환불 영수증 선택"]')!;
  const choices = [...chooser.querySelectorAll('button')].map((button) => [button.textContent, button.disabled]);
  expect(choices).toEqual([['환불 203/16 12:00 파손2,500원', false], ['환불 103/16 11:00 오주문대사 필요', true], ['닫기', false]]);
  await settle();
  (chooser.querySelector('button') as HTMLButtonElement).click();
  await settle();
  expect(printing.enqueueReceipt).toHaveBeenCalledTimes(1);
  expect(printing.enqueueReceipt.mock.calls[0]![0]).toMatchObject({ receipt_kind: 'reprint' });
  expect(textOf(container)).toContain('주문 P002 환불 영수증을 재출력했습니다.');
});

it.each([
  { method: 'cash', cardLine: false, banner: '정하늘의 충전을 취소하고 환불 영수증을 출력했습니다.' },
  { method: 'easy', cardLine: false, banner: '정하늘의 충전을 취소하고 환불 영수증을 출력했습니다.' },
  { method: 'transfer', cardLine: false, banner: '정하늘의 충전을 취소하고 환불 영수증을 출력했습니다.' },
  { method: 'card', cardLine: true, banner: '정하늘의 충전을 취소하고 환불 영수증을 출력했습니다. 카드 승인취소 미완료 - 단말기 또는 카드사에서 직접 취소해 주세요. (원승인번호가 없어 단말 카드 취소를 보내지 못했습니다.)' },
])('cancels a $method charge through the prepaid area, prints its refund receipt once, then reprints it', async ({ method, cardLine, banner }) => {
  let cancelled = false;
  const charge = {
    id: 'c1234567-aaaa', type: 'charge', amount: 10000, balance_after: 10000, created_at: '2026-03-16T01:00:00Z', payment_method: method,
    user_name: '정하늘', user_phone: '01055556666', customer_number: '20260001', approval_no: null, reverses_transaction_id: null,
  };
  const reversal = { ...charge, id: 'r1', type: 'refund', created_at: '2026-03-16T02:00:00Z', balance_after: 0, reverses_transaction_id: charge.id };
  db.onRpc('pos_list_store_prepaid_transactions_range', () => ({ data: cancelled ? [charge, reversal] : [charge], error: null }))
    .onRpc('store_prepaid_charge_sales_from', { data: '2026-01-01T00:00:00Z', error: null })
    .onRpc('pos_cancel_store_prepaid_charge', () => {
      cancelled = true;
      return { data: { success: true, reversal_transaction_id: 'r1', new_balance: 0 }, error: null };
    });
  const { container } = await render(<Dialog />);
  await settle();
  const chargeRow = () => container.querySelector<HTMLElement>('.past-charge')!;
  await press(chargeRow(), '충전 취소');
  await settle();

  const confirmText = vi.mocked(window.confirm).mock.calls[0]![0]!;
  expect(confirmText.startsWith('정하늘의 선불 충전 10,000원을 취소할까요?\n취소 후 환불 영수증이 자동 출력됩니다.')).toBe(true);
  expect(confirmText.includes('카드 승인취소도 함께 요청합니다')).toBe(cardLine);
  expect(db.callsOf('pos_cancel_store_prepaid_charge')).toEqual([
    expect.objectContaining({ p_store_id: 'store-1', p_charge_transaction_id: charge.id, p_reason: 'POS 지난주문에서 선불 충전 취소', p_operator_token: 'op', p_staff_id: 'staff-1' }),
  ]);
  expect(printing.enqueueReceipt).toHaveBeenCalledTimes(1);
  expect(printing.enqueueReceipt.mock.calls[0]![0]).toMatchObject({
    order_number: '충전환불-c1234567',
    receipt_kind: 'refund',
    vat: 909,
    printed_at: '2026-03-16 11:00:00',
    store_name: '미렐룬드 커피 시범점',
    payment_details: expect.arrayContaining(['원충전 일시: 2026-03-16 10:00:00', '환불 후 잔액: 0원', '선결제 고객: 정하늘 (고객번호 ****0001)']),
  });
  expect(textOf(container)).toContain(banner);

  await press(chargeRow(), '환불 영수증 재출력');
  await settle();
  expect(printing.enqueueReceipt).toHaveBeenCalledTimes(2);
  expect(printing.enqueueReceipt.mock.calls[1]![0]).toMatchObject({ receipt_kind: 'reprint', printed_at: '2026-03-16 11:00:00', payment_details: expect.arrayContaining(['[ 환불영수증 재출력 ]', '환불 후 잔액: 0원']) });
  expect(textOf(container)).toContain('정하늘의 환불 영수증을 재출력했습니다.');

  printing.enqueueReceipt.mockResolvedValueOnce(false);
  await press(chargeRow(), '환불 영수증 재출력');
  await settle();
  expect(textOf(container)).toContain('환불 영수증 재출력에 실패했습니다.');
  expect(textOf(container)).not.toContain('충전은 취소됐지만');
});

it.each([
  { chargedAt: '2026-03-16T00:00:00Z', vat: 909, taxable: 9091 },
  { chargedAt: '2026-03-15T23:59:59Z', vat: undefined, taxable: undefined },
])('reprints a charge made at $chargedAt with its VAT only when it counted as sales', async ({ chargedAt, vat, taxable }) => {
  const charge = {
    id: 'c7654321-bbbb', type: 'charge', amount: 10000, balance_after: 30000, created_at: chargedAt, payment_method: 'cash',
    user_name: '정하늘', user_phone: '01055556666', approval_no: null, reverses_transaction_id: null,
  };
  db.onRpc('pos_list_store_prepaid_transactions_range', { data: [charge], error: null })
    .onRpc('store_prepaid_charge_sales_from', { data: '2026-03-16T00:00:00Z', error: null });
  const { container } = await render(<Dialog />);
  await settle();
  await press(container.querySelector<HTMLElement>('.past-charge')!, '영수증 출력');
  await settle();
  expect(printing.enqueueReceipt).toHaveBeenCalledTimes(1);
  const receipt = printing.enqueueReceipt.mock.calls[0]![0];
  expect(receipt).toMatchObject({ receipt_kind: 'prepaid_charge', total: 10000, payment_details: expect.arrayContaining(['충전 전 잔액   20,000원']) });
  expect([receipt.vat, receipt.vat_taxable]).toEqual([vat, taxable]);
  expect(textOf(container)).toContain('정하늘 영수증을 재발행했습니다.');
});
