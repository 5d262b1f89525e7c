import type { PrintOutcome } from '../printing/printQueue';
import { useFakeClock } from '../testkit/fakeClock';
import {
  CANCEL_TICKET_WINDOW_MS,
  KitchenTicketing,
  OFFLINE_PRINT_FAILED_NOTICE,
  PRINT_FAILED_NOTICE,
  PRINTER_DISABLED_NOTICE,
  printVerdict,
} from './kitchenTicketing';
import type { QueueOrder } from './queueOrder';
import { TEST_STORE, testAlerts, testBoard, testCalls, testOrder } from './queueTestkit';
import { SeenOrders } from './seenOrders';

beforeEach(() => localStorage.clear());

it.each<[PrintOutcome['status'], number, boolean, ReturnType<typeof printVerdict>]>([
  ['printed', 1, false, { kind: 'printed' }],
  ['printer_disabled', 1, false, { kind: 'printerOff' }],
  ['failed', 0, false, { kind: 'failed', failures: 1, retry: true, offlinePending: false }],
  ['failed', 1, false, { kind: 'failed', failures: 2, retry: false, offlinePending: false }],
  ['failed', 0, true, { kind: 'failed', failures: 1, retry: true, offlinePending: true }],
])('judges a ticket %s after %i failures (offline: %s)', (status, before, offline, verdict) => {
  expect(printVerdict(status, before, offline)).toEqual(verdict);
});

function ticketWorld(outcome: PrintOutcome['status'] = 'printed', desktop = true) {
  const board = testBoard();
  const tickets: Array<Record<string, unknown>> = [];
  const seen = new SeenOrders(() => TEST_STORE);
  const deps = {
    enqueueKitchenTicket: async (data: Record<string, unknown>) => {
      tickets.push(data);
      return { status: outcome };
    },
    isDesktopShell: () => desktop,
    trace: vi.fn(),
    chime: vi.fn(),
  };
  const calls = testCalls(async () => ({ data: { found: false }, error: null }));
  const { alerts, playing } = testAlerts();
  const ticketing = new KitchenTicketing(deps, { board, calls, seen, alerts });
  const notices = () => board.current().newOrderNotifications.filter((entry) => entry.items[0]?.qty === 0).map((entry) => entry.items[0]!.name);
  return { ticketing, tickets, seen, deps, playing, notices };
}

describe('the acceptance of a new order', () => {
  it.each<{ name: string; outcome: PrintOutcome['status']; order: QueueOrder; source: string; shown: boolean; notices: string[]; stored: boolean; again: boolean }>([
    { name: 'a kiosk order printed', outcome: 'printed', order: testOrder('K-1'), source: 'realtime_insert', shown: true, notices: [], stored: true, again: false },
    { name: 'a kiosk order with the printer off', outcome: 'printer_disabled', order: testOrder('K-1'), source: 'poll', shown: true, notices: [PRINTER_DISABLED_NOTICE], stored: false, again: false },
    { name: 'a kiosk order whose ticket failed', outcome: 'failed', order: testOrder('K-1'), source: 'poll', shown: false, notices: [PRINT_FAILED_NOTICE], stored: false, again: true },
    { name: 'an offline counter order whose ticket failed', outcome: 'failed', order: testOrder('P-1', { channel: 'pos', dbId: undefined, clientOrderId: 'c1' }), source: 'pos_create', shown: false, notices: [OFFLINE_PRINT_FAILED_NOTICE], stored: false, again: true },
  ])('$name', async ({ outcome, order, source, shown, notices, stored, again }) => {
    useFakeClock();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const world = ticketWorld(outcome);
    world.seen.acceptedHere.add('c1');
    expect(await world.ticketing.notifyNewOrder(order, source)).toBe(shown);
    expect(world.notices()).toEqual(notices);
    expect(world.seen.isStored(order.dbId ?? order.id)).toBe(stored);
    // A failed ticket is tried again on the next arrival; any other is not printed twice.
    await world.ticketing.notifyNewOrder(order, source);
    expect(world.tickets).toHaveLength(again ? 2 : 1);
    // The offline order's database copy is ticketed when it arrives, and no longer counts as taken here.
    const offline = order.clientOrderId !== undefined;
    expect([world.ticketing.takeOfflinePending('c1'), world.seen.acceptedHere.has('c1')]).toEqual([offline, !offline]);
  });

  it('tells of a ticket still printing as not shown yet, and skips an order announced before a restart', async () => {
    const world = ticketWorld();
    let print!: (outcome: PrintOutcome) => void;
    world.deps.enqueueKitchenTicket = async (data) => {
      world.tickets.push(data);
      return new Promise((resolve) => (print = resolve));
    };
    const first = world.ticketing.notifyNewOrder(testOrder('K-1'), 'realtime_insert');
    await vi.waitFor(() => expect(world.tickets).toHaveLength(1));
    expect(world.ticketing.isPrinting('db-K-1')).toBe(true);
    expect(await world.ticketing.notifyNewOrder(testOrder('K-1'), 'poll')).toBe(false);
    print({ status: 'printed' });
    expect(await first).toBe(true);
    expect(await world.ticketing.notifyNewOrder(testOrder('K-1'), 'poll')).toBe(true);

    const restarted = ticketWorld();
    expect(await restarted.ticketing.notifyNewOrder(testOrder('K-1'), 'poll')).toBe(true);
    expect(restarted.tickets).toEqual([]);
    expect(restarted.deps.chime).not.toHaveBeenCalled();
  });

  it('leaves the database copy of a LAN order being accepted to the LAN road', async () => {
    const world = ticketWorld();
    world.seen.lanInFlight.add('c1');
    expect(await world.ticketing.notifyNewOrder(testOrder('P-1', { clientOrderId: 'c1' }), 'realtime_insert')).toBe(false);
    expect(await world.ticketing.notifyNewOrder(testOrder('P-1', { clientOrderId: 'c1' }), 'lan')).toBe(true);
    expect(world.tickets).toHaveLength(1);
  });

  it.each([
    { channel: 'app' as const, sound: true, chime: false },
    { channel: 'kiosk' as const, sound: false, chime: true },
    { channel: 'pos' as const, sound: false, chime: false },
  ])('makes a $channel order heard: sound $sound, chime $chime; stored at once without a printer of its own', async ({ channel, sound, chime }) => {
    const world = ticketWorld('printed', false);
    expect(await world.ticketing.notifyNewOrder(testOrder('X-1', { channel }), 'poll')).toBe(true);
    expect(world.tickets).toEqual([]);
    expect(world.seen.isStored('db-X-1')).toBe(true);
    expect([world.playing.has('X-1'), world.deps.chime.mock.calls.length > 0]).toEqual([sound, chime]);
  });
});

it.each([
  { name: 'a ticketed order cancelled within 30 minutes', announced: true, now: CANCEL_TICKET_WINDOW_MS, desktop: true, printed: true },
  { name: 'a ticketed order cancelled later', announced: true, now: CANCEL_TICKET_WINDOW_MS + 1, desktop: true, printed: false },
  { name: 'an order never announced here', announced: false, now: 0, desktop: true, printed: false },
  { name: 'in the browser', announced: true, now: 0, desktop: false, printed: false },
])('prints the waste ticket of $name: $printed', ({ announced, now, desktop, printed }) => {
  const world = ticketWorld('printed', desktop);
  if (announced) world.seen.remember('db-A-1');
  world.ticketing.ticketCancellation(testOrder('A-1', { statusChangedAt: 0 }), now);
  expect(world.tickets.map((ticket) => ticket.order_type)).toEqual(printed ? ['[폐기 요망] [포장]'] : []);
});
