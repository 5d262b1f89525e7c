import { flushPromises, useFakeClock } from '../testkit/fakeClock';
import { OrderMarkers } from './orderMarkers';
import type { RpcAnswer } from './queueCalls';
import { TEST_STORE, testAlerts, testBoard, testCalls, testOrder } from './queueTestkit';
import { SeenOrders } from './seenOrders';
import { StatusChanges, StatusMutations, type Mutation, type StatusRequest } from './statusChanges';

const accept: StatusRequest = { kind: 'status', status: 'pending', estimatedMinutes: 5 };
const ready: StatusRequest = { kind: 'status', status: 'completed' };
const pickup: StatusRequest = { kind: 'pickup' };

describe('what waits behind a running change', () => {
  it.each<{ name: string; running: [Mutation['kind'], Mutation['target']]; asked: StatusRequest[]; answers: string[]; after: StatusRequest | null }>([
    { name: 'a ready behind an acceptance', running: ['status', 'accepted'], asked: [ready], answers: ['waits'], after: ready },
    { name: 'the last acceptance behind an acceptance', running: ['status', 'accepted'], asked: [accept, { ...accept, estimatedMinutes: 9 }], answers: ['waits', 'waits'], after: { ...accept, estimatedMinutes: 9 } },
    { name: 'no acceptance behind a waiting ready', running: ['status', 'accepted'], asked: [ready, accept], answers: ['waits', 'dropped'], after: ready },
    { name: 'no acceptance behind a ready', running: ['status', 'ready'], asked: [accept], answers: ['dropped'], after: null },
    { name: 'a ready behind a ready', running: ['status', 'ready'], asked: [ready], answers: ['waits'], after: ready },
    { name: 'a pickup in place of a waiting status, and nothing after it', running: ['status', 'accepted'], asked: [ready, pickup, ready], answers: ['waits', 'waits', 'dropped'], after: pickup },
    { name: 'nothing behind a pickup', running: ['pickup', 'completed'], asked: [ready, pickup], answers: ['dropped', 'dropped'], after: null },
  ])('$name', ({ running, asked, answers, after }) => {
    const inFlight = new StatusMutations();
    expect(inFlight.queue('K-1', ready)).toBe('idle');
    const seq = inFlight.begin('K-1', ...running);
    expect(asked.map((request) => inFlight.queue('K-1', request))).toEqual(answers);
    const follow = inFlight.end('K-1', seq);
    expect(follow).toEqual(after);
    expect(inFlight.isRunning('K-1')).toBe(false);
  });

  it('lets only the current change of an order end it', () => {
    const inFlight = new StatusMutations();
    const seq = inFlight.begin('K-1', 'status', 'accepted');
    inFlight.queue('K-1', ready);
    expect(inFlight.end('K-1', seq + 1)).toBeNull();
    expect(inFlight.isCurrent('K-1', seq)).toBe(true);
  });

  it('refuses a snapshot that left before a change or reversal ended, or while a refund runs', async () => {
    const inFlight = new StatusMutations();
    const before = inFlight.mark();
    const seq = inFlight.begin('K-1', 'status', 'accepted');
    expect(inFlight.snapshotRefusal(inFlight.mark())).toBe('stale queue snapshot discarded after order mutation');
    inFlight.end('K-1', seq);
    expect(inFlight.snapshotRefusal(before)).toBe('stale queue snapshot discarded after order mutation');
    expect(inFlight.snapshotRefusal(inFlight.mark())).toBeNull();

    const afterChange = inFlight.mark();
    expect(await inFlight.guard('K-2', async () => 'refunded')).toBe('refunded');
    expect(inFlight.snapshotRefusal(afterChange)).not.toBeNull();
    let refunding = true;
    inFlight.watchRefunds(() => refunding);
    expect(inFlight.snapshotRefusal(inFlight.mark())).toBe('queue snapshot discarded while a refund is in flight');
    refunding = false;
    expect(inFlight.snapshotRefusal(inFlight.mark())).toBeNull();
  });
});

function statusWorld(orders = [testOrder('A-1', { channel: 'app' })]) {
  const board = testBoard({ orders });
  const sent: string[] = [];
  const answers: Record<string, () => RpcAnswer | Promise<RpcAnswer>> = {};
  const calls = testCalls(async (name, args) => {
    if (name === 'pos_update_order_status') sent.push(`${args.p_order_number}:${args.p_status}`);
    return answers[name]?.() ?? { data: { success: true }, error: null };
  });
  const markers = new OrderMarkers();
  const { alerts, playing } = testAlerts();
  const changes = new StatusChanges({ board, calls, markers, seen: new SeenOrders(() => TEST_STORE), alerts });
  return { board, sent, answers, markers, playing, changes };
}

describe('status changes of listed orders', () => {
  it('runs a ready asked while the acceptance is being sent after it', async () => {
    useFakeClock();
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const world = statusWorld();
    let answer!: (value: RpcAnswer) => void;
    world.answers.pos_update_order_status = () => new Promise((resolve) => (answer = resolve));
    const accepting = world.changes.updateStatus('A-1', 'pending', 5);
    expect(world.board.shown()).toEqual(['A-1:accepted']);
    await world.changes.updateStatus('A-1', 'completed');
    delete world.answers.pos_update_order_status;
    answer({ data: { success: true }, error: null });
    await accepting;
    await vi.runAllTimersAsync();
    expect(world.sent).toEqual(['A-1:accepted', 'A-1:ready']);
    expect(world.board.shown()).toEqual(['A-1:ready']);
  });

  it('undoes an acceptance the database refused, the app order sounding again, and asks for a new proof when the operator was refused', async () => {
    useFakeClock();
    const world = statusWorld();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    world.answers.pos_update_order_status = () => ({ data: null, error: { message: 'POS_OPERATOR_PROOF_REQUIRED' } });
    await world.changes.updateStatus('A-1', 'pending', 5);
    expect(world.board.shown()).toEqual(['A-1:pending']);
    expect([...world.playing]).toEqual(['A-1']);
    expect(world.board.current().operatorReauthRequired).toBe(true);
  });

  it.each([
    { name: 'closed: it stays off the board, marked', readBack: { status: 'completed' }, shown: ['K-2:ready'], marked: true },
    { name: 'open: it goes back to its place', readBack: { status: 'ready' }, shown: ['K-1:ready', 'K-2:ready'], marked: false },
    { name: 'not answered: it goes back to its place', readBack: null, shown: ['K-1:ready', 'K-2:ready'], marked: false },
  ])('reads back a pickup the database did not confirm; $name', async ({ readBack, shown, marked }) => {
    useFakeClock();
    const world = statusWorld([testOrder('K-1', { dbStatus: 'ready', status: 'completed', createdAt: 2_000 }), testOrder('K-2', { dbStatus: 'ready', status: 'completed' })]);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    world.answers.pos_update_order_status = () => ({ data: null, error: { message: 'network' } });
    world.answers.pos_read_order = () =>
      readBack ? { data: { id: 'db-K-1', order_number: 'K-1', store_id: TEST_STORE, channel: 'kiosk', created_at: new Date(2_000).toISOString(), ...readBack }, error: null } : { data: null, error: { message: 'network' } };
    await world.changes.pickupOrder('K-1');
    await flushPromises();
    expect(world.board.shown()).toEqual(shown);
    expect(world.markers.isMarked('db-K-1')).toBe(marked);
  });
});
