import type { ChangePayload } from '../realtime/RealtimeBroker';
import { flushPromises, useFakeClock } from '../testkit/fakeClock';
import { KitchenTicketing } from './kitchenTicketing';
import { OrderIntake } from './orderIntake';
import { OrderMarkers } from './orderMarkers';
import type { RpcAnswer } from './queueCalls';
import { TEST_STORE, testAlerts, testBoard, testCalls } from './queueTestkit';
import { SeenOrders } from './seenOrders';
import { StatusMutations } from './statusChanges';

const CLIENT = '5b1c0de0-0000-4000-8000-0000000000e1';

const row = (fields: Record<string, unknown>) => ({
  store_id: TEST_STORE,
  status: 'pending',
  channel: 'kiosk',
  pickup_type: 'takeout',
  created_at: new Date().toISOString(),
  updated_at: new Date().toISOString(),
  order_items: [{ menu_name: '라떼', quantity: 1, selected_options: [] }],
  payments: [{ method: 'card', amount: 4500 }],
  total: 4500,
  ...fields,
});

function intakeWorld() {
  const board = testBoard();
  const answers: Record<string, (args: Record<string, unknown>) => RpcAnswer | Promise<RpcAnswer>> = {};
  const calls = testCalls(async (name, args) => answers[name]?.(args) ?? { data: null, error: null });
  const seen = new SeenOrders(() => TEST_STORE);
  const { alerts } = testAlerts();
  const tickets: string[] = [];
  const ticketing = new KitchenTicketing(
    {
      enqueueKitchenTicket: async (data) => {
        tickets.push(String(data.order_number));
        return { status: 'printed' };
      },
      isDesktopShell: () => true,
      trace: () => undefined,
      chime: () => undefined,
    },
    { board, calls, seen, alerts },
  );
  const acks: string[] = [];
  const intake = new OrderIntake(
    { isOnline: () => true, lanSend: (_type, payload) => acks.push(String((payload as { detail: string }).detail)), sleep: async () => undefined },
    { board, calls, seen, markers: new OrderMarkers(), ticketing, inFlight: new StatusMutations(), alerts },
  );
  const change = (fields: Partial<ChangePayload>) => ({ old: {}, new: {}, ...fields }) as ChangePayload;
  return { board, answers, seen, tickets, acks, intake, change };
}

describe('the roads onto the board', () => {
  it('throws away a snapshot answer that comes after a later one was applied', async () => {
    useFakeClock();
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const world = intakeWorld();
    let slow!: (answer: RpcAnswer) => void;
    world.answers.pos_order_queue_snapshot = () => new Promise((resolve) => (slow = resolve));
    const first = world.intake.loadSnapshot();
    world.answers.pos_order_queue_snapshot = () => ({ data: [row({ id: 'd1', order_number: 'K-1', status: 'ready' })], error: null });
    await world.intake.loadSnapshot();
    slow({ data: [row({ id: 'd1', order_number: 'K-1', status: 'accepted' }), row({ id: 'd2', order_number: 'K-2' })], error: null });
    await first;
    expect(world.board.shown()).toEqual(['K-1:ready']);
  });

  it('does not ticket again an order taken back from a closed status', async () => {
    useFakeClock();
    const world = intakeWorld();
    await world.intake.loadSnapshot();
    world.answers.pos_order_queue_snapshot = () => ({ data: [row({ id: 'd1', order_number: 'K-1', status: 'accepted' })], error: null });
    world.intake.onUpdate(world.change({ old: { status: 'completed' }, new: { id: 'd1', order_number: 'K-1', store_id: TEST_STORE, status: 'accepted' } }));
    await flushPromises();
    expect(world.board.shown()).toEqual(['K-1:accepted']);
    expect(world.tickets).toEqual([]);
  });

  const lanOrder = { clientOrderId: CLIENT, orderNumber: 'P-7', channel: 'pos', pickupType: 'store', items: [{ name: '라떼', qty: 1, options: '' }], totalAmount: 4500, paymentMethod: 'cash', createdAt: new Date().toISOString() };
  const envelope = (payload: Record<string, unknown>) => ({ eventId: 'e', type: 'order_created', storeId: TEST_STORE, source: 'kiosk', payload, sentAt: '' });

  it('answers a LAN message of an order listed and ticketed already without a second ticket', async () => {
    useFakeClock();
    const world = intakeWorld();
    await world.intake.loadSnapshot();
    world.answers.pos_order_queue_snapshot = () => ({ data: [row({ id: 'd1', order_number: 'K-1', client_order_id: CLIENT })], error: null });
    await world.intake.loadSnapshot();
    await flushPromises();
    await world.intake.onLanOrder(envelope({ ...lanOrder, orderNumber: 'K-1' }));
    expect(world.acks).toEqual(['ALREADY_DISPLAYED_AND_TICKETED']);
    expect(world.tickets).toEqual(['K-1']);
  });

  it('keeps the database copy of a LAN order accepted here under its number, confirmed, without a second ticket', async () => {
    useFakeClock();
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const world = intakeWorld();
    await world.intake.loadSnapshot();
    world.answers.pos_read_order = () => ({ data: null, error: null });
    await world.intake.onLanOrder(envelope(lanOrder));
    expect(world.board.current().orders.map((order) => [order.id, order.unconfirmed])).toEqual([['P-7', true]]);
    world.answers.pos_read_order = () => ({ data: row({ id: 'd7', order_number: 'K-88', client_order_id: CLIENT, channel: 'pos' }), error: null });
    await world.intake.onInsert(world.change({ new: { id: 'd7', store_id: TEST_STORE } }));
    expect(world.acks).toEqual(['DISPLAYED_AND_TICKETED']);
    expect(world.tickets).toEqual(['P-7']);
    expect(world.board.current().orders.map((order) => [order.id, order.dbId, order.unconfirmed])).toEqual([['P-7', 'd7', false]]);
  });
});
