// What feeds the order queue of a store: the snapshot poll every 5 s, the
// realtime changes of its `orders` and of its `stores` row, a refetch after
// the realtime connection comes back and when the window comes online, into
// focus or into view, and the housekeeping every 5 minutes. Each source only
// tells the queue; what the queue makes of it is the queue's.
import type { ChangePayload } from '../realtime/RealtimeBroker';

export const POLL_INTERVAL_MS = 5_000;
export const HOUSEKEEPING_MS = 5 * 60_000;
/** Reads of a new row until its payments are there: the payment row is written just after the order. */
const INSERT_READS = 5;
const INSERT_READ_WAIT_MS = 500;
const INSERT_READ_WITHOUT_PAYMENT = 4;

export interface FeedDeps {
  onChange(table: string, event: 'INSERT' | 'UPDATE' | 'DELETE', filter: string, handler: (change: ChangePayload) => void): () => void;
  onReconnect(handler: () => void): () => void;
  trace(record: { event: string } & Record<string, unknown>): void;
}

/** What the queue does with each source. */
export interface FeedHandlers {
  poll(): void;
  housekeeping(): void;
  inserted(change: ChangePayload): void;
  updated(change: ChangePayload): void;
  deleted(change: ChangePayload): void;
  storeChanged(row: Record<string, unknown>): void;
}

/** Starts every source of one store; `live` is false once the queue moved on, and the answer stops them all. */
export function startQueueFeeds(deps: FeedDeps, storeId: string, live: () => boolean, handlers: FeedHandlers): () => void {
  const stops: Array<() => void> = [];
  console.log('[POS Queue] starting polling (broker handles realtime reconnect)');
  const poll = setInterval(() => handlers.poll(), POLL_INTERVAL_MS);
  const housekeeping = setInterval(() => handlers.housekeeping(), HOUSEKEEPING_MS);
  stops.push(() => clearInterval(poll), () => clearInterval(housekeeping));
  const filter = `store_id=eq.${storeId}`;
  stops.push(
    deps.onChange('orders', 'INSERT', filter, (change) => live() && handlers.inserted(change)),
    deps.onChange('orders', 'UPDATE', filter, (change) => live() && handlers.updated(change)),
    deps.onChange('orders', 'DELETE', filter, (change) => live() && handlers.deleted(change)),
    deps.onChange('stores', 'UPDATE', `id=eq.${storeId}`, (change) => live() && handlers.storeChanged(change.new)),
    deps.onReconnect(() => {
      if (!live()) return;
      console.log('[POS Queue] realtime 재연결 — 유실 주문 보완 위해 전체 refetch');
      deps.trace({ event: 'realtime_reconnect' });
      handlers.poll();
    }),
  );
  if (typeof window !== 'undefined') {
    const onWindow = (event: Event) => {
      deps.trace({ event: `window_${event.type}` });
      handlers.poll();
    };
    const onVisible = () => document.visibilityState === 'visible' && handlers.poll();
    window.addEventListener('online', onWindow);
    window.addEventListener('focus', onWindow);
    document.addEventListener('visibilitychange', onVisible);
    stops.push(() => {
      window.removeEventListener('online', onWindow);
      window.removeEventListener('focus', onWindow);
      document.removeEventListener('visibilitychange', onVisible);
    });
  }
  return () => {
    for (const stop of stops) stop();
  };
}

/**
 * The order of a realtime INSERT as the database answers it, read again
 * until its payments are there (or enough reads); null when no read
 * answered: the next poll brings it.
 */
export async function readInsertedOrder(
  read: () => Promise<Record<string, unknown> | null>,
  sleep: (ms: number) => Promise<void>,
): Promise<Record<string, unknown> | null> {
  let answer: Record<string, unknown> | null = null;
  for (let attempt = 1; attempt <= INSERT_READS; attempt += 1) {
    if (attempt > 1) await sleep(INSERT_READ_WAIT_MS);
    try {
      const row = await read();
      if (row) answer = row;
      if (row && ((Array.isArray(row.payments) && row.payments.length > 0) || attempt >= INSERT_READ_WITHOUT_PAYMENT)) break;
    } catch {
      // The next read, or the next poll, brings it.
    }
  }
  return answer;
}
