import { supabase } from '../db/client';
import type { OrderQueueValue } from '../orders/OrderQueueProvider';
import { fakeOf } from '../testkit/fakeDb';
import { press, render, settle, textOf } from '../testkit/render';
import { PastOrdersDialog } from './PastOrdersDialog';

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
const rowOf = (container: HTMLElement, number: string) => container.querySelector<HTMLElement>(`.past-order[data-order="${number}"]`)!;

beforeEach(() => {
  db.reset();
  printing.enqueueReceipt.mockClear();
  sources.refreshOrders.mockClear();
  vi.spyOn(window, 'confirm').mockReturnValue(true);
  db.onRpc('pos_list_order_rows', { data: [orderRow('o1', 'P001', 'completed'), orderRow('o2', 'P002', 'refunded')], error: null })
    .onRpc('pos_list_store_prepaid_transactions_range', { data: null, error: { message: 'Could not find the function' } });
});

it('lists the orders with a notice when the prepaid charges cannot be read', async () => {
  const { container } = await render(<PastOrdersDialog open onClose={() => {}} />);
  await settle();
  expect(textOf(rowOf(container, 'P001'))).toContain('완료');
  expect(textOf(container)).toContain('지난 주문은 불러왔지만 선입금 충전 내역 조회에 실패했습니다.');
  expect(db.callsOf('pos_list_order_rows')[0]).toMatchObject({ p_store_id: 'store-1', p_limit: 250, p_offset: 0, p_operator_token: 'op' });
});

it('refuses to put an order back while another open order holds its number, and changes nothing', async () => {
  db.onRpc('pos_has_active_order_number_conflict', { data: true, error: null }).onRpc('pos_update_order_status', { data: { success: true }, error: null });
  const { container } = await render(<PastOrdersDialog open onClose={() => {}} />);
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
  const { container } = await render(<PastOrdersDialog open onClose={() => {}} />);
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
