import { act } from 'react';
import { supabase } from '../db/client';
import type { OrderQueueValue } from '../orders/OrderQueueProvider';
import { queueOrderFromRow, type QueueOrder } from '../orders/queueOrder';
import { fakeOf } from '../testkit/fakeDb';
import { press, render, settle, textOf, type Rendered } from '../testkit/render';
import { QueueScreen } from './QueueScreen';

const sources = vi.hoisted(() => ({
  queue: null as unknown as OrderQueueValue,
  shell: true,
  staff: { id: 'staff-1', name: '박지호', role: 'cashier', permissions: [] as string[] },
}));
const printing = vi.hoisted(() => ({ enqueueReceipt: vi.fn(async () => true), enqueueKitchenTicket: vi.fn(async () => ({ status: 'printed' })) }));

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());
vi.mock('../orders/OrderQueueProvider', () => ({ useOrderQueue: () => sources.queue }));
vi.mock('../printing/printQueue', () => printing);
vi.mock('../native/bridge', async (original) => ({ ...(await original<typeof import('../native/bridge')>()), isDesktopShell: () => sources.shell }));
vi.mock('../auth/AuthProvider', () => ({
  useAuth: () => ({ staff: sources.staff, operatorToken: 'op', storeName: '미렐룬드 커피 시범점' }),
}));
vi.mock('../store/StoreConnectionProvider', () => ({ useStoreConnection: () => ({ deviceOrderToken: 'dot' }) }));

const db = fakeOf(supabase);

function order(fields: Record<string, unknown>): QueueOrder {
  return queueOrderFromRow({ channel: 'kiosk', status: 'pending', created_at: new Date().toISOString(), order_items: [{ menu_name: '라떼', quantity: 1 }], ...fields });
}

function queueOf(orders: QueueOrder[]): OrderQueueValue {
  return {
    orders,
    managedChannels: ['app', 'kiosk', 'pos', 'table'],
    autoAcceptAppOrders: false,
    autoAcceptEstimatedMinutes: 10,
    updateStatus: vi.fn(async () => undefined),
    pickupOrder: vi.fn(async () => undefined),
    recallOrderReady: vi.fn(),
    setQueueChannels: vi.fn(async () => ({ success: true })),
    setAutoAcceptAppOrders: vi.fn(),
    setAutoAcceptEstimatedMinutes: vi.fn(),
    storeId: 'store-1',
  } as unknown as OrderQueueValue;
}

const cardOf = (container: HTMLElement, id: string) => container.querySelector<HTMLElement>(`[data-order="${id}"]`)!;
const buttonsOf = (element: HTMLElement) => [...element.querySelectorAll('button')].map((button) => [button.textContent, button.disabled]);

// The screen ticks every second: each test unmounts what it rendered, so no
// tick outlives the test file's page.
const mounted: Rendered[] = [];
async function renderScreen(): Promise<Rendered> {
  const rendered = await render(<QueueScreen />);
  mounted.push(rendered);
  return rendered;
}

afterEach(async () => {
  for (const rendered of mounted.splice(0)) await rendered.unmount();
});

beforeEach(() => {
  db.reset();
  localStorage.clear();
  sources.shell = true;
  sources.staff = { id: 'staff-1', name: '박지호', role: 'cashier', permissions: [] };
  printing.enqueueReceipt.mockClear();
});

it('offers acceptance only for app orders still pending in the database, and rejection until ready', async () => {
  sources.queue = queueOf([
    order({ id: 'd1', order_number: 'A-1', channel: 'app' }),
    order({ id: 'd2', order_number: 'A-2', channel: 'app', status: 'accepted' }),
    order({ id: 'd3', order_number: 'K-3', status: 'ready', table_number: '12' }),
  ]);
  const { container } = await renderScreen();
  expect(buttonsOf(cardOf(container, 'A-1'))).toEqual([['접수', false], ['완료', false], ['거절', false]]);
  expect(buttonsOf(cardOf(container, 'A-2'))).toEqual([['완료', false], ['거절', false]]);
  expect(buttonsOf(cardOf(container, 'K-3'))).toEqual([['픽업완료', false], ['재호출', false]]);
  expect(textOf(cardOf(container, 'K-3'))).toContain('진동벨 12번 호출 — 직원이 별도 송신기에 번호를 직접 입력해 호출하세요');
  await press(cardOf(container, 'A-1'), '접수');
  expect(textOf(container)).toContain('주문 A-1의 제조 예상시간을 선택하세요.');
  await press(container, '15분');
  expect(sources.queue.updateStatus).toHaveBeenCalledWith('A-1', 'pending', 15, { silent: true });
});

it.each<[string, string, string[], boolean]>([
  ['a cashier without the refund right', 'cashier', [], false],
  ['a cashier with the refund right', 'cashier', ['refund'], true],
  ['a manager', 'manager', [], true],
])('offers the refund of a counter order, pending or ready, only to whoever may refund: %s', async (_, role, permissions, offered) => {
  sources.staff = { id: 'staff-1', name: '박지호', role, permissions };
  sources.queue = queueOf([
    order({ id: 'd1', order_number: 'P-1', channel: 'pos' }),
    order({ id: 'd2', order_number: 'P-2', channel: 'pos', status: 'ready' }),
    order({ id: 'd3', order_number: 'A-3', channel: 'app' }),
  ]);
  const { container } = await renderScreen();
  const labels = (id: string) => buttonsOf(cardOf(container, id)).map(([label]) => label);
  expect(labels('P-1').includes('환불')).toBe(offered);
  expect(labels('P-2').includes('환불')).toBe(offered);
  // Declining an app order is not a refund at the counter: everyone may.
  expect(labels('A-3')).toContain('거절');
});

it('marks a whole column ready after one question, silently', async () => {
  sources.queue = queueOf(['K-1', 'K-2', 'K-3', 'K-4'].map((number, index) => order({ id: `d${index}`, order_number: number })));
  const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
  const { container } = await renderScreen();
  await press(container, '전체 준비완료');
  expect(confirm).toHaveBeenCalledTimes(1);
  expect(confirm).toHaveBeenCalledWith('대기 중인 4건을 모두 준비완료 처리할까요?');
  expect(vi.mocked(sources.queue.updateStatus).mock.calls.map(([id, status, , options]) => [id, status, options])).toEqual(
    ['K-1', 'K-2', 'K-3', 'K-4'].map((id) => [id, 'completed', { silent: true }]),
  );
});

it('moves a card only forward when it is dropped on a column', async () => {
  sources.queue = queueOf([order({ id: 'd1', order_number: 'K-1' }), order({ id: 'd2', order_number: 'K-2', status: 'ready' })]);
  const { container } = await renderScreen();
  const drop = async (kind: string, id: string) => {
    const event = new Event('drop', { bubbles: true }) as Event & { dataTransfer: unknown };
    event.dataTransfer = { getData: () => id };
    await act(async () => container.querySelector(`[data-column="${kind}"]`)!.dispatchEvent(event));
  };
  await drop('pending', 'K-2');
  expect(sources.queue.updateStatus).not.toHaveBeenCalled();
  await drop('completed', 'K-1');
  expect(sources.queue.updateStatus).toHaveBeenCalledWith('K-1', 'completed', undefined, { silent: false });
});

it('prints no receipt when the server has no snapshot of the order', async () => {
  sources.queue = queueOf([order({ id: 'd1', order_number: 'K-1', status: 'ready' })]);
  db.onRpc('pos_read_order', { data: { id: 'd1', payments: [] }, error: null }).onRpc('pos_get_order_receipt_snapshot', { data: null, error: null });
  const { container } = await renderScreen();
  await act(async () => cardOf(container, 'K-1').click());
  await press(container, '영수증 출력');
  await settle();
  expect(textOf(container)).toContain('주문 K-1의 서버 영수증 원본을 확인하지 못해 재발행을 중단했습니다.');
  expect(printing.enqueueReceipt).not.toHaveBeenCalled();
  sources.shell = false;
  await press(container, '주문서 재발행');
  expect(textOf(container)).toContain('브라우저 환경에서는 주문서 재발행을 사용할 수 없습니다.');
});
