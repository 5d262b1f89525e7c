// The announcement of an order made ready: spoken once on every POS of the
// store, and pushed to the customer once by the POS that marked it, with a
// few retries. Remembered for a day, so that a change seen again by realtime
// or a poll does not announce it twice.
import { failureText, isPlainObject } from '../rules/values';
import { orderKey, type QueueOrder } from './queueOrder';

export const READY_WINDOW_MS = 10 * 60_000;
export const SILENT_READY_MS = 5_000;
const PUSH_WAITS_MS = [0, 250, 750, 2_000, 5_000];
const REMEMBERED_MS = 24 * 60 * 60_000;

type RpcAnswer = { data: unknown; error: { message?: string } | null };

export interface AnnouncementDeps {
  speak(orderNumber: string, language?: string | null): void;
  invokeFunction(name: string, body: Record<string, unknown>): Promise<RpcAnswer>;
  sleep(ms: number): Promise<void>;
  storeId(): string | null;
  /** The store, device and proofs the push is sent with. */
  pushFields(): Record<string, unknown>;
  /** True while this POS knows the order's row is closed. */
  closedHere(order: QueueOrder): boolean;
}

interface Announcement {
  voiceEmitted: boolean;
  pushState: 'pending' | 'in_flight' | 'done';
  pushAttempts: number;
  expiresAt: number;
}

export class ReadyAnnouncements {
  private readonly announcements = new Map<string, Announcement>();
  /** Orders this POS marked ready, by key, until when it pushes for a change it sees. */
  private readonly readyWindows = new Map<string, number>();
  /** Orders marked ready here without a word (auto-accept), by shown number. */
  private readonly silentReady = new Set<string>();

  constructor(private readonly deps: AnnouncementDeps) {}

  /** This POS asks the database to make the order ready. */
  readyAsked(order: QueueOrder, silent: boolean): void {
    if (silent) this.silentReady.add(order.id);
    else this.readyWindows.set(orderKey(order), Date.now() + READY_WINDOW_MS);
  }

  /** The status change of the order ended; a silent ready stays silent a little longer for its echo. */
  statusChangeEnded(orderId: string, ready: boolean): void {
    if (ready) setTimeout(() => this.silentReady.delete(orderId), SILENT_READY_MS);
    else this.silentReady.delete(orderId);
  }

  private key(order: QueueOrder, target: string | undefined): string {
    return target ?? order.dbId ?? `${this.deps.storeId()}:${order.createdAt}:${order.id}`;
  }

  /** Speaks the order once and pushes it to the customer once (`target` is its database id). */
  announce(order: QueueOrder, target: string | undefined, silent: boolean, language?: string | null): void {
    if (silent) return;
    const now = Date.now();
    for (const [key, state] of this.announcements) if (state.expiresAt <= now) this.announcements.delete(key);
    const key = this.key(order, target);
    const state = this.announcements.get(key) ?? { voiceEmitted: false, pushState: 'pending', pushAttempts: 0, expiresAt: order.createdAt + REMEMBERED_MS };
    this.announcements.set(key, state);
    const speakNow = !state.voiceEmitted;
    state.voiceEmitted = true;
    const pushNow = state.pushState === 'pending' && state.pushAttempts < PUSH_WAITS_MS.length;
    if (this.deps.closedHere(order)) {
      state.pushState = 'done';
      this.readyWindows.delete(orderKey(order));
      return;
    }
    if (speakNow) this.deps.speak(order.id, language ?? order.orderLanguage);
    if (pushNow && target && this.deps.storeId()) void this.push(order, target, state);
  }

  private async push(order: QueueOrder, target: string, state: Announcement): Promise<void> {
    state.pushState = 'in_flight';
    while (state.pushAttempts < PUSH_WAITS_MS.length) {
      await this.deps.sleep(PUSH_WAITS_MS[state.pushAttempts]!);
      state.pushAttempts += 1;
      try {
        const { data, error } = await this.deps.invokeFunction('notify-order-ready', { order_id: target, ...this.deps.pushFields() });
        if (!error && isPlainObject(data) && (data.ok === true || data.reason === 'ALREADY_PROCESSED')) {
          state.pushState = 'done';
          this.readyWindows.delete(orderKey(order));
          return;
        }
        console.warn('[POS Queue] notify-order-ready retryable failure:', failureText(error, data, 'reason', 'UNKNOWN_RESPONSE'));
      } catch (error) {
        console.warn('[POS Queue] notify-order-ready retryable error:', error);
      }
    }
    state.pushState = 'pending';
  }

  /** A change shows an order ready: the POS that marked it pushes, every other one only speaks. */
  readyByChange(order: QueueOrder, rowId: string | undefined): void {
    const window = this.readyWindows.get(orderKey(order));
    if (window && window > Date.now()) {
      this.announce(order, rowId, false);
      return;
    }
    if (order.dbStatus === 'ready' || order.dbStatus === 'completed' || this.silentReady.has(order.id)) return;
    const state = this.announcements.get(this.key(order, rowId));
    if (state?.voiceEmitted) return;
    this.announcements.set(this.key(order, rowId), {
      voiceEmitted: true,
      pushState: state?.pushState ?? 'pending',
      pushAttempts: state?.pushAttempts ?? 0,
      expiresAt: order.createdAt + REMEMBERED_MS,
    });
    this.deps.speak(order.id, order.orderLanguage);
  }

  /** Forgets what has expired. */
  prune(now = Date.now()): void {
    for (const [key, deadline] of this.readyWindows) if (deadline <= now) this.readyWindows.delete(key);
    for (const [key, state] of this.announcements) if (state.expiresAt <= now) this.announcements.delete(key);
  }
}
