import { flushPromises, useFakeClock } from '../testkit/fakeClock';
import { AUTO_ACCEPT_RETRY_MS, BoardUpkeep, dueForAutoAccept, hiddenToComplete } from './boardUpkeep';
import type { RpcAnswer } from './queueCalls';
import type { QueueOrder } from './queueOrder';
import { INITIAL_QUEUE_STATE } from './queueState';
import { testAlerts, testBoard, testCalls, testOrder } from './queueTestkit';

const ids = (orders: QueueOrder[]) => orders.map((order) => order.id);

it('completes the open orders of hidden channels once', () => {
  const orders = [testOrder('T-1', { channel: 'table' }), testOrder('T-2', { channel: 'table', status: 'completed' }), testOrder('T-3', { channel: 'table' }), testOrder('K-1')];
  expect(ids(hiddenToComplete(orders, ['app', 'kiosk', 'pos'], new Set(['T-3'])))).toEqual(['T-1']);
});

it.each([
  { name: 'a pending app order', on: true, channels: ['app' as const], order: testOrder('A-1', { channel: 'app' }), due: true },
  { name: 'one accepted already', on: true, channels: ['app' as const], order: testOrder('A-1', { channel: 'app', dbStatus: 'accepted' }), due: false },
  { name: 'one tried already', on: true, channels: ['app' as const], order: testOrder('A-2', { channel: 'app', dbId: 'tried' }), due: false },
  { name: 'a kiosk order', on: true, channels: ['app' as const, 'kiosk' as const], order: testOrder('K-1'), due: false },
  { name: 'an app order with auto-accept off', on: false, channels: ['app' as const], order: testOrder('A-1', { channel: 'app' }), due: false },
  { name: 'an app order while app orders are hidden', on: true, channels: ['kiosk' as const], order: testOrder('A-1', { channel: 'app' }), due: false },
])('auto-accepts $name: $due', ({ on, channels, order, due }) => {
  const state = { ...INITIAL_QUEUE_STATE, orders: [order], autoAcceptAppOrders: on, managedChannels: channels };
  expect(ids(dueForAutoAccept(state, new Set(['tried'])))).toEqual(due ? [order.id] : []);
});

it('sends a failed completion of a hidden order and a refused auto-accept again', async () => {
  const clock = useFakeClock();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  const board = testBoard({ orders: [testOrder('T-1', { channel: 'table' }), testOrder('A-1', { channel: 'app' })], managedChannels: ['app'], autoAcceptAppOrders: true });
  let answer: RpcAnswer = { data: { success: false }, error: null };
  const sent: string[] = [];
  const calls = testCalls(async (_name, args) => {
    sent.push(`${args.p_order_number}:${args.p_status}`);
    return answer;
  });
  const accepted: string[] = [];
  const { alerts } = testAlerts();
  const upkeep = new BoardUpkeep({ board, calls, alerts, updateStatus: async (orderId) => void accepted.push(orderId) });
  upkeep.run();
  await flushPromises();
  upkeep.run();
  await flushPromises();
  expect([sent, accepted]).toEqual([['T-1:completed', 'T-1:completed'], ['A-1']]);
  answer = { data: { success: true }, error: null };
  await clock.advance(AUTO_ACCEPT_RETRY_MS);
  upkeep.run();
  expect([sent, accepted]).toEqual([['T-1:completed', 'T-1:completed', 'T-1:completed'], ['A-1', 'A-1']]);
});
