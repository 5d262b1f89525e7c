import type { LanBusEnvelope } from '../lanBus/envelope';
import type { PrintOutcome } from '../printing/printQueue';
import type { ChangePayload } from '../realtime/RealtimeBroker';
import { flushPromises, useFakeClock } from '../testkit/fakeClock';
import { OrderQueue, type OrderQueueDeps } from './orderQueue';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const CLIENT = '5b1c0de0-0000-4000-8000-0000000000e1';

function row(fields: Record<string, unknown>) {
  return { store_id: STORE, status: 'pending', channel: 'kiosk', pickup_type: 'takeout', created_at: new Date().toISOString(), updated_at: new Date().toISOString(), order_items: [{ menu_name: '라떼', quantity: 1, selected_options: [] }], payments: [{ method: 'card', amount: 4500 }], ...fields };
}

function fakeWorld() {
  let snapshot: unknown[] = [];
  const rpcs: Array<[string, Record<string, unknown>]> = [];
  const rpcAnswers: Record<string, (args: Record<string, unknown>) => { data: unknown; error: { message: string } | null }> = {};
  const changes = new Map<string, (change: ChangePayload) => void>();
  const lan: Array<(message: LanBusEnvelope) => void> = [];
  const sent: Array<[string, unknown]> = [];
  const tickets: Array<Record<string, unknown>> = [];
  let printResult: () => Promise<PrintOutcome> = async () => ({ status: 'printed' });
  const deps: OrderQueueDeps = {
    rpc: async (name, args) => {
      rpcs.push([name, args]);
      if (rpcAnswers[name]) return rpcAnswers[name](args);
      if (name === 'pos_order_queue_snapshot') return { data: snapshot, error: null };
      return { data: { success: true }, error: null };
    },
    readStoreSettings: async () => ({ pos_queue_channels: ['app', 'kiosk', 'pos', 'table'], kiosk_pager_enabled: false }),
    invokeFunction: async () => ({ data: { ok: true }, error: null }),
    enqueueKitchenTicket: async (data) => {
      tickets.push(data);
      return printResult();
    },
    isDesktopShell: () => true,
    isOnline: () => true,
    lanSubscribe: (_type, handler) => {
      lan.push(handler);
      return () => undefined;
    },
    lanSend: (type, payload) => sent.push([type, payload]),
    onChange: (table, event, _filter, handler) => {
      changes.set(`${table}:${event}`, handler);
      return () => undefined;
    },
    onReconnect: () => () => undefined,
    broadcast: vi.fn(),
    showOnCustomerDisplay: vi.fn(),
    trace: () => undefined,
    chime: vi.fn(),
    speak: vi.fn(),
    sleep: async () => undefined,
  };
  const queue = new OrderQueue(deps);
  return {
    queue,
    deps,
    rpcs,
    rpcAnswers,
    sent,
    tickets,
    setSnapshot: (rows: unknown[]) => (snapshot = rows),
    setPrint: (result: () => Promise<PrintOutcome>) => (printResult = result),
    change: (table: string, event: string, change: Partial<ChangePayload>) => changes.get(`${table}:${event}`)!({ old: {}, new: {}, ...change } as ChangePayload),
    lanMessage: async (payload: unknown, storeId = STORE) => {
      for (const handler of lan) handler({ eventId: 'e', type: 'order_created', storeId, source: 'kiosk', payload, sentAt: '' });
      await flushPromises();
    },
    start: async () => {
      queue.setContext({ storeId: STORE, deviceOrderToken: 'dot', operatorToken: 'op', deviceId: 'dev', staffId: 'staff' });
      await flushPromises();
    },
  };
}

beforeEach(() => localStorage.clear());

it('starts again after a stop with the same store and session, as a remounted holder does', async () => {
  useFakeClock();
  const world = fakeWorld();
  await world.start();
  world.queue.stop();
  const before = world.rpcs.length;
  await world.start();
  expect(world.rpcs.length).toBeGreaterThan(before);
});

describe('acceptance', () => {
  it('tickets the pending app, kiosk and table orders of the first snapshot and only marks the others', async () => {
    useFakeClock();
    const world = fakeWorld();
    world.setSnapshot([
      row({ id: 'd1', order_number: 'A-1', channel: 'app' }),
      row({ id: 'd2', order_number: 'K-1', status: 'accepted' }),
      row({ id: 'd3', order_number: 'P-1', channel: 'pos' }),
    ]);
    await world.start();
    expect(world.tickets.map((ticket) => ticket.order_number)).toEqual(['A-1']);
    expect(world.tickets[0]).toMatchObject({ ticket_title: '[ 앱 주문 ]', order_type: '[포장]', items: [{ name: '라떼', qty: 1 }] });
    // A restart on the same day tickets nothing again.
    const again = fakeWorld();
    again.setSnapshot([row({ id: 'd1', order_number: 'A-1', channel: 'app' })]);
    await again.start();
    expect(again.tickets).toEqual([]);
  });

  it.each([
    { name: 'committed', dbId: 'd7', pickupType: 'store' as const, orderType: '[매장]' },
    { name: 'kept offline', dbId: undefined, pickupType: 'store' as const, orderType: '[매장-오프라인]' },
    { name: 'kept offline, take-out', dbId: undefined, pickupType: 'takeout' as const, orderType: '[포장-오프라인]' },
    { name: 'with a pager', dbId: 'd7', pickupType: 'store' as const, pager: 7, orderType: '[매장 / 진동벨 7번]' },
    { name: 'kept offline, with a pager', dbId: undefined, pickupType: 'store' as const, pager: 7, orderType: '[매장 / 진동벨 7번-오프라인]' },
  ])('marks the kitchen ticket of a counter order by its place and whether it waits offline: $name', async ({ dbId, pickupType, pager, orderType }) => {
    useFakeClock();
    const world = fakeWorld();
    await world.start();
    await world.queue.addCounterOrder(
      {
        id: 'OFF-123',
        ...(dbId ? { dbId } : {}),
        dbStatus: 'pending',
        channel: 'pos',
        pickupType,
        tableNumber: pager ? String(pager) : null,
        vibrationBellNumber: pager ?? null,
        requestedPickupMinutes: 0,
        status: 'pending',
        items: [{ name: '아메리카노', qty: 1, options: '' }],
        totalAmount: 2800,
        createdAt: Date.now(),
      } as never,
      'client-1',
    );
    expect(world.tickets).toEqual([expect.objectContaining({ order_number: 'OFF-123', order_type: orderType })]);
    // The cashier who took it gets no new-order toast.
    expect(world.queue.getState().newOrderNotifications).toEqual([]);
  });

  it.each(['realtime', 'poll'])('tickets an offline counter order whose ticket failed once its database copy arrives by %s, under its own number', async (road) => {
    const clock = useFakeClock();
    const world = fakeWorld();
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    await world.start();
    world.setPrint(async () => ({ status: 'failed' }));
    const offline = {
      id: 'OFF-042', dbStatus: 'pending', channel: 'pos', pickupType: 'takeout', tableNumber: null, vibrationBellNumber: null,
      requestedPickupMinutes: 0, status: 'pending', items: [{ name: '아메리카노', qty: 1, options: '' }], totalAmount: 2800, payment: null,
      receiptSnapshot: null, postpayStampClaim: null, createdAt: Date.now(), statusChangedAt: Date.now(),
    } as const;
    expect(await world.queue.addCounterOrder({ ...offline, items: [...offline.items] }, CLIENT)).toBe(false);
    expect(world.queue.getState().newOrderNotifications[0]!.items[0]!.name).toBe('⚠️ 오프라인 주문 주방 티켓 인쇄 실패 — 수동 발권 필요');

    world.setPrint(async () => ({ status: 'printed' }));
    const stored = row({ id: 'd42', order_number: 'A-17', client_order_id: CLIENT, channel: 'pos', total: 2800 });
    world.setSnapshot([stored]);
    if (road === 'realtime') {
      world.rpcAnswers.pos_read_order = () => ({ data: stored, error: null });
      world.change('orders', 'INSERT', { new: { id: 'd42', store_id: STORE } });
      await flushPromises();
    }
    await clock.advance(5_000);
    await clock.advance(5_000);
    expect(world.tickets.map((ticket) => [ticket.order_number, ticket.order_id ?? null, ticket.order_type])).toEqual([
      ['OFF-042', null, '[포장-오프라인]'],
      ['OFF-042', 'd42', '[포장]'],
    ]);
    expect(world.queue.getState().orders.map((order) => [order.id, order.dbId])).toEqual([['OFF-042', 'd42']]);
  });

  it('tickets a kiosk order seen by realtime and by the next poll once, with one chime, and keeps control characters off paper', async () => {
    const clock = useFakeClock();
    const world = fakeWorld();
    await world.start();
    const kiosk = row({ id: 'd9', order_number: 'K-9', customer_request: 'no\u001b@ice\u0007' });
    world.rpcAnswers.pos_read_order = () => ({ data: kiosk, error: null });
    world.change('orders', 'INSERT', { new: { id: 'd9', store_id: STORE } });
    world.change('orders', 'INSERT', { new: { id: 'other', store_id: 'another-store' } });
    await flushPromises();
    // An order stored already completed is neither listed nor ticketed.
    world.rpcAnswers.pos_read_order = () => ({ data: row({ id: 'd8', order_number: 'E-8', status: 'completed' }), error: null });
    world.change('orders', 'INSERT', { new: { id: 'd8', store_id: STORE } });
    await flushPromises();
    world.rpcAnswers.pos_read_order = () => ({ data: kiosk, error: null });
    await flushPromises();
    world.setSnapshot([kiosk]);
    await clock.advance(5_000);
    expect(world.tickets).toHaveLength(1);
    expect(world.tickets[0]!.customer_request).toBe('no@ice');
    expect(world.deps.chime).toHaveBeenCalledTimes(1);
    expect(world.queue.getState().orders.map((order) => order.id)).toEqual(['K-9']);
  });

  it('stops printing a ticket again after its second failure', async () => {
    useFakeClock();
    const world = fakeWorld();
    world.setPrint(async () => ({ status: 'failed' }));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await world.start();
    const order = world.queue.getState().orders;
    expect(order).toEqual([]);
    const kiosk = row({ id: 'd5', order_number: 'K-5' });
    world.rpcAnswers.pos_read_order = () => ({ data: kiosk, error: null });
    for (let arrival = 0; arrival < 3; arrival += 1) {
      world.change('orders', 'DELETE', { old: { id: 'd5', order_number: 'K-5' } });
      world.change('orders', 'INSERT', { new: { id: 'd5', store_id: STORE } });
      await flushPromises();
    }
    expect(world.tickets).toHaveLength(2);
    expect(warn).toHaveBeenCalledWith('[POS Queue] 주방 티켓 자동 재인쇄 상한 도달 — 수동 재발행 필요:', 'K-5', 2);
  });
});

describe('LAN orders', () => {
  const payload = { clientOrderId: CLIENT, orderNumber: 'P-7', channel: 'pos', pickupType: 'store', items: [{ name: '라떼', qty: 2, options: '' }], totalAmount: 9000, paymentMethod: 'cash', createdAt: new Date().toISOString() };
  const acks = (world: ReturnType<typeof fakeWorld>) => world.sent.map(([type, ack]) => [type, (ack as { accepted: boolean }).accepted, (ack as { detail: string }).detail]);

  it('answers once per state: printing, accepted, already accepted; checked against the database', async () => {
    useFakeClock();
    const world = fakeWorld();
    await world.start();
    world.rpcAnswers.pos_read_order = () => ({ data: row({ id: 'd7', order_number: 'P-7', client_order_id: CLIENT, channel: 'pos', total: 9000, order_items: [{ menu_name: '카페라떼', quantity: 2, selected_options: [] }] }), error: null });
    let finish!: (outcome: PrintOutcome) => void;
    world.setPrint(() => new Promise((resolve) => (finish = resolve)));
    await world.lanMessage(payload);
    await world.lanMessage(payload);
    expect(world.sent).toEqual([]);
    finish({ status: 'printed' });
    await flushPromises();
    await world.lanMessage(payload);
    expect(acks(world)).toEqual([
      ['order_created_ack', true, 'DISPLAYED_AND_TICKETED'],
      ['order_created_ack', true, 'ALREADY_ACCEPTED'],
    ]);
    // The stored lines are what the kitchen sees.
    expect(world.tickets).toEqual([expect.objectContaining({ order_number: 'P-7', order_id: 'd7', items: [{ name: '카페라떼', qty: 2 }] })]);
  });

  it.each([
    ['another store', payload, 'ffffffff-0000-4000-8000-000000000001', []],
    ['an oversized payload', { ...payload, note: 'x'.repeat(70_000) }, STORE, []],
    ['a payload without a client order id', { ...payload, clientOrderId: undefined }, STORE, []],
    ['a malformed order', { ...payload, items: 'lots' }, STORE, [['order_created_ack', false, 'INVALID_ORDER_PAYLOAD']]],
  ])('ignores or refuses %s', async (_, message, storeId, answers) => {
    useFakeClock();
    const world = fakeWorld();
    await world.start();
    await world.lanMessage(message, storeId);
    expect(acks(world)).toEqual(answers);
    expect(world.tickets).toEqual([]);
  });

  it('refuses an order the database knows with another total, and prints nothing', async () => {
    useFakeClock();
    const world = fakeWorld();
    await world.start();
    world.rpcAnswers.pos_read_order = () => ({ data: row({ id: 'd7', client_order_id: CLIENT, total: 100 }), error: null });
    await world.lanMessage(payload);
    expect(acks(world)).toEqual([['order_created_ack', false, 'ORDER_MISMATCH_IN_DATABASE']]);
    expect(world.tickets).toEqual([]);
  });

  it('shows and tickets a paid order the database does not hold yet, marked, and keeps it until the database has it', async () => {
    const clock = useFakeClock();
    const world = fakeWorld();
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    await world.start();
    world.rpcAnswers.pos_read_order = () => ({ data: null, error: null });
    await world.lanMessage(payload);
    expect(acks(world)).toEqual([['order_created_ack', true, 'DISPLAYED_AND_TICKETED']]);
    expect(world.tickets).toEqual([expect.objectContaining({ order_number: 'P-7', items: [{ name: '라떼', qty: 2 }] })]);
    const shown = () => world.queue.getState().orders.map((order) => [order.id, order.dbId ?? null, Boolean(order.unconfirmed)]);
    expect(shown()).toEqual([['P-7', null, true]]);
    // Polls that do not carry it yet leave it on the board, long after the first 10 s.
    await clock.advance(60_000);
    expect(shown()).toEqual([['P-7', null, true]]);
    // The kiosk's own sync stores it later under its number: the board keeps it, confirmed, with no second ticket.
    world.setSnapshot([row({ id: 'd7', order_number: 'K-88', client_order_id: CLIENT, channel: 'pos', total: 9000 })]);
    await clock.advance(5_000);
    expect(shown()).toEqual([['P-7', 'd7', false]]);
    expect(world.tickets).toHaveLength(1);
  });

  it('lets an unconfirmed order leave the board when it is handed over', async () => {
    useFakeClock();
    const world = fakeWorld();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await world.start();
    world.rpcAnswers.pos_read_order = () => ({ data: null, error: null });
    await world.lanMessage(payload);
    world.rpcAnswers.pos_update_order_status = () => ({ data: { success: false, error: 'ORDER_NOT_FOUND' }, error: null });
    await world.queue.pickupOrder('P-7');
    expect(world.queue.getState().orders).toEqual([]);
  });
});

describe('status changes', () => {
  it('leaves an unknown order alone and marks a known one ready with one announcement', async () => {
    useFakeClock();
    const world = fakeWorld();
    world.setSnapshot([row({ id: 'd1', order_number: 'K-1', status: 'accepted', order_language: 'en' })]);
    await world.start();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await world.queue.updateStatus('NOPE', 'completed');
    expect(world.rpcs.filter(([name]) => name === 'pos_update_order_status')).toEqual([]);
    world.rpcAnswers.pos_update_order_status = () => ({ data: { success: true, order_id: 'd1' }, error: null });
    await world.queue.updateStatus('K-1', 'completed');
    expect(world.queue.getState().orders[0]).toMatchObject({ status: 'completed', dbStatus: 'ready' });
    expect(world.deps.speak).toHaveBeenCalledWith('K-1', 'en');
    world.change('orders', 'UPDATE', { new: { id: 'd1', order_number: 'K-1', store_id: STORE, status: 'ready', updated_at: new Date(Date.now() + 1000).toISOString() } });
    expect(world.deps.speak).toHaveBeenCalledTimes(1);
    // A recall speaks again, shows the number to the customer and tells the store's other devices.
    world.queue.recallOrderReady('K-1');
    expect(world.deps.speak).toHaveBeenCalledTimes(2);
    expect(world.deps.showOnCustomerDisplay).toHaveBeenCalledWith({ type: 'ORDER_RECALL', payload: { orderNumber: 'K-1' } });
    expect(world.deps.broadcast).toHaveBeenCalledWith('order-recall', { orderNumber: 'K-1', orderLanguage: 'en' });
  });

  it('puts an order back at its place when its pickup fails while the database shows it open', async () => {
    useFakeClock();
    const world = fakeWorld();
    const rows = [row({ id: 'd1', order_number: 'K-1', status: 'ready', created_at: '2025-03-14T02:59:00Z' }), row({ id: 'd2', order_number: 'K-2', status: 'ready', created_at: '2025-03-14T02:58:00Z' })];
    world.setSnapshot(rows);
    await world.start();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    world.rpcAnswers.pos_update_order_status = () => ({ data: null, error: { message: 'network' } });
    world.rpcAnswers.pos_read_order = () => ({ data: rows[0], error: null });
    await world.queue.pickupOrder('K-1');
    expect(world.queue.getState().orders.map((order) => order.id)).toEqual(['K-1', 'K-2']);
  });
});

describe('refunds and cancellations', () => {
  it('may not start while a status change of the order is being sent, and discard a snapshot asked for before they ended', async () => {
    useFakeClock();
    const world = fakeWorld();
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    world.setSnapshot([row({ id: 'd1', order_number: 'K-1', status: 'accepted', created_at: new Date(Date.now() - 3_600_000).toISOString() })]);
    await world.start();
    let answer!: (value: { data: unknown; error: null }) => void;
    world.rpcAnswers.pos_update_order_status = () => new Promise((resolve) => (answer = resolve)) as never;
    const ready = world.queue.updateStatus('K-1', 'completed');
    const run = vi.fn(async () => ({ success: true }));
    for (const id of ['K-1', 'd1']) {
      expect(await world.queue.guardReversal(id, run)).toEqual({ success: false, error: '주문 상태 변경이 끝난 뒤 다시 시도해 주세요.' });
    }
    expect(run).not.toHaveBeenCalled();
    answer({ data: { success: true, order_id: 'd1' }, error: null });
    await ready;

    // A poll that left before the refund and answers after it carries the order as it was: thrown away.
    let poll!: (value: { data: unknown; error: null }) => void;
    world.rpcAnswers.pos_order_queue_snapshot = () => new Promise((resolve) => (poll = resolve)) as never;
    const loading = world.queue.refreshOrders();
    expect(await world.queue.guardReversal('K-1', run)).toEqual({ success: true });
    poll({ data: [], error: null });
    await loading;
    expect(world.queue.getState().orders.map((order) => order.id)).toEqual(['K-1']);
  });
});

describe('snapshot merges', () => {
  const at = (seconds: number) => new Date(Date.parse('2025-03-14T03:00:00Z') + seconds * 1000).toISOString();

  it('drops rows older than the last one seen, keeps picked-up and closed orders out, and keeps fresh local orders', async () => {
    const clock = useFakeClock('2025-03-14T03:10:00Z');
    const world = fakeWorld();
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    world.setSnapshot([
      row({ id: 'd1', order_number: 'K-1', status: 'accepted', updated_at: at(60) }),
      row({ id: 'd2', order_number: 'K-2', status: 'ready', updated_at: at(60) }),
    ]);
    await world.start();
    // A newer change seen by realtime; a later poll still carrying the older row does not undo it.
    world.change('orders', 'UPDATE', { new: { id: 'd1', order_number: 'K-1', store_id: STORE, status: 'ready', updated_at: at(120) } });
    await world.queue.pickupOrder('K-2');
    await clock.advance(5_000);
    const shown = () => world.queue.getState().orders.map((order) => [order.id, order.dbStatus]);
    expect(shown()).toEqual([['K-1', 'ready']]);

    // A local order the database does not know leaves with the first poll after its first 10 s.
    world.setSnapshot([row({ id: 'd1', order_number: 'K-1', status: 'accepted', updated_at: at(60) })]);
    await world.queue.addCounterOrder({ ...world.queue.getState().orders[0]!, id: 'P-10', dbId: undefined, createdAt: Date.now() }, CLIENT);
    await clock.advance(5_000);
    expect(shown()).toEqual([['P-10', 'ready'], ['K-1', 'ready']]);
    await clock.advance(10_000);
    expect(shown()).toEqual([['K-1', 'ready']]);
  });
});

it('keeps its orders while a refund is in flight and takes the next snapshot after it', async () => {
  const world = fakeWorld();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  world.setSnapshot([row({ id: 'd1', order_number: 'K-1', status: 'ready' })]);
  await world.start();
  let refunding = true;
  world.queue.watchRefunds(() => refunding);
  world.setSnapshot([row({ id: 'd1', order_number: 'K-1', status: 'ready' }), row({ id: 'd2', order_number: 'K-2', status: 'ready' })]);
  const shown = () => world.queue.getState().orders.map((order) => order.id).sort();
  await world.queue.loadInitialOrders();
  expect(shown()).toEqual(['K-1']);
  refunding = false;
  await world.queue.loadInitialOrders();
  expect(shown()).toEqual(['K-1', 'K-2']);
});

describe('channels, auto-accept and cancellations', () => {
  const statusCalls = (world: ReturnType<typeof fakeWorld>) =>
    world.rpcs.filter(([name]) => name === 'pos_update_order_status').map(([, args]) => [args.p_order_number, args.p_status, args.p_estimated_time]);

  it('completes the orders of a hidden channel in the database once', async () => {
    useFakeClock();
    const world = fakeWorld();
    world.setSnapshot([row({ id: 'd1', order_number: 'T-1', channel: 'table', status: 'accepted' })]);
    await world.start();
    world.rpcAnswers.pos_set_queue_channels = () => ({ data: { success: true, pos_queue_channels: ['app', 'kiosk', 'pos'] }, error: null });
    await world.queue.setQueueChannels(['app', 'kiosk', 'pos']);
    await world.queue.loadInitialOrders();
    await flushPromises();
    expect(statusCalls(world)).toEqual([['T-1', 'completed', 0]]);
  });

  it('accepts new app orders with the stored estimate, retries a refusal every 5 s, and leaves them alone without the app channel', async () => {
    const clock = useFakeClock();
    localStorage.setItem(`pos.queue.autoAcceptAppOrders:${STORE}`, 'true');
    localStorage.setItem(`pos.queue.autoAcceptAppOrderEstimatedMinutes:${STORE}`, '0');
    const world = fakeWorld();
    let answers = 0;
    world.rpcAnswers.pos_update_order_status = () => (++answers === 1 ? { data: { success: false, error: 'BUSY' }, error: null } : { data: { success: true }, error: null });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    world.setSnapshot([row({ id: 'd1', order_number: 'A-1', channel: 'app' })]);
    await world.start();
    await flushPromises();
    expect(statusCalls(world)).toEqual([['A-1', 'accepted', 0]]);
    await clock.advance(5_000);
    expect(statusCalls(world)).toEqual([['A-1', 'accepted', 0], ['A-1', 'accepted', 0]]);

    const hidden = fakeWorld();
    hidden.deps.readStoreSettings = async () => ({ pos_queue_channels: ['kiosk'] });
    hidden.setSnapshot([row({ id: 'd2', order_number: 'A-2', channel: 'app' })]);
    await hidden.start();
    await clock.advance(5_000);
    expect(statusCalls(hidden).filter(([, status]) => status === 'accepted')).toEqual([]);
  });

  it('tickets the cancellation of a recent app order once as waste, and not after 30 minutes', async () => {
    const clock = useFakeClock();
    const world = fakeWorld();
    world.setSnapshot([row({ id: 'd1', order_number: 'A-1', channel: 'app' }), row({ id: 'd2', order_number: 'A-2', channel: 'app' })]);
    await world.start();
    expect(world.tickets).toHaveLength(2);
    await clock.advance(10 * 60_000);
    const cancel = (id: string, number: string) =>
      world.change('orders', 'UPDATE', { new: { id, order_number: number, store_id: STORE, status: 'cancelled', updated_at: new Date().toISOString() } });
    cancel('d1', 'A-1');
    cancel('d1', 'A-1');
    expect(world.tickets.slice(2)).toEqual([expect.objectContaining({ order_number: 'A-1', ticket_title: '[취소] [ 앱 주문 ]', order_type: '[폐기 요망] [포장]' })]);
    expect(world.queue.getState().newOrderNotifications[0]).toMatchObject({ kind: 'cancellation', orderId: 'A-1' });
    await clock.advance(21 * 60_000);
    cancel('d2', 'A-2');
    expect(world.tickets).toHaveLength(3);
  });
});
