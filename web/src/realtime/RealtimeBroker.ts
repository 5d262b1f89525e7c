// One realtime channel per store for the whole interface. State holders
// register listeners here instead of opening channels of their own; the
// broker rebuilds the channel when the listeners, the store or the database
// session change (debounced), and after a drop (with a growing back-off),
// telling the reconnect listeners so that they can catch up.
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';

export type ChangeEvent = 'INSERT' | 'UPDATE' | 'DELETE' | '*';

export interface ChangeConfig {
  table: string;
  event?: ChangeEvent;
  /** A row filter such as "store_id=eq." + id. */
  filter?: string;
}

/** A change as the service delivers it. */
export interface ChangePayload {
  eventType: string;
  new: Record<string, unknown>;
  old: Record<string, unknown>;
  table: string;
  schema: string;
  commit_timestamp: string;
  errors: unknown;
}

export interface BroadcastMessage {
  type: string;
  event: string;
  payload: unknown;
}

type ChangeHandler = (change: ChangePayload) => void;
type BroadcastHandler = (message: BroadcastMessage) => void;
type StatusCallback = (status: string, channelName: string) => void;

export interface RealtimeBrokerOptions {
  supabase: SupabaseClient | null;
  debounceMs?: number;
  onStatus?: StatusCallback;
  channelNameBuilder?: (storeId: string) => string;
}

/** Waits before the rebuild after the 1st, 2nd, ... drop in a row; 30 s from the sixth on. */
export const RECONNECT_WAITS_MS = [1_000, 2_000, 4_000, 8_000, 15_000];
export const RECONNECT_WAIT_CAP_MS = 30_000;

const SESSION_CHANGES = new Set(['SIGNED_IN', 'SIGNED_OUT', 'TOKEN_REFRESHED', 'USER_UPDATED']);
const DROPS = new Set(['CHANNEL_ERROR', 'CLOSED', 'TIMED_OUT']);

const changeKey = (config: ChangeConfig) => `${config.table}|${config.event ?? '*'}|${config.filter ?? ''}`;

export class RealtimeBroker {
  readonly supabase: SupabaseClient | null;
  readonly debounceMs: number;
  readonly onStatus: StatusCallback | undefined;
  readonly channelNameBuilder: (storeId: string) => string;
  private storeId: string | null = null;
  private channel: RealtimeChannel | null = null;
  private rebuildTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnectAttempt = 0;
  private readonly pgListeners = new Map<string, { id: string; config: ChangeConfig; handler: ChangeHandler }>();
  private readonly bcListeners = new Map<string, { id: string; event: string; handler: BroadcastHandler }>();
  private readonly reconnectListeners = new Map<string, () => void>();
  private droppedSinceSubscribe = false;
  private nextId = 1;
  private disposed = false;
  private authUnsub: (() => void) | null = null;
  private lastBuiltSignature: string | null = null;

  constructor(options: RealtimeBrokerOptions) {
    this.supabase = options.supabase;
    this.debounceMs = options.debounceMs ?? 250;
    this.onStatus = options.onStatus;
    this.channelNameBuilder = options.channelNameBuilder ?? ((storeId) => `store:${storeId}:bus`);
    try {
      const watch = this.supabase?.auth?.onAuthStateChange((event) => {
        if (this.disposed || !SESSION_CHANGES.has(event)) return;
        // A new session token must reach the channel even when nothing else changed.
        this.lastBuiltSignature = null;
        this.scheduleRebuild();
      });
      if (watch) this.authUnsub = () => watch.data.subscription.unsubscribe();
    } catch {
      this.authUnsub = null;
    }
  }

  setStoreId(storeId: string | null): void {
    if (storeId === this.storeId) return;
    this.storeId = storeId;
    this.scheduleRebuild();
  }

  onPostgresChange(config: ChangeConfig, handler: ChangeHandler): () => void {
    const id = `pg-${this.nextId++}`;
    this.pgListeners.set(id, { id, config, handler });
    this.scheduleRebuild();
    return () => {
      if (this.pgListeners.delete(id)) this.scheduleRebuild();
    };
  }

  onBroadcast(event: string, handler: BroadcastHandler): () => void {
    const id = `bc-${this.nextId++}`;
    this.bcListeners.set(id, { id, event, handler });
    this.scheduleRebuild();
    return () => {
      if (this.bcListeners.delete(id)) this.scheduleRebuild();
    };
  }

  /** Sends a broadcast on the store's channel; false when there is no channel to send on. */
  async sendBroadcast(event: string, payload: unknown): Promise<boolean> {
    const channel = this.channel;
    if (!channel) return false;
    try {
      return (await channel.send({ type: 'broadcast', event, payload: payload as Record<string, unknown> })) === 'ok';
    } catch {
      return false;
    }
  }

  onReconnect(callback: () => void): () => void {
    const id = `rc-${this.nextId++}`;
    this.reconnectListeners.set(id, callback);
    return () => {
      this.reconnectListeners.delete(id);
    };
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.authUnsub?.();
    this.authUnsub = null;
    this.cancelRebuild();
    this.cancelReconnect();
    this.removeChannel();
    this.lastBuiltSignature = null;
    this.droppedSinceSubscribe = false;
    this.pgListeners.clear();
    this.bcListeners.clear();
    this.reconnectListeners.clear();
  }

  /** The lines that decide whether the live channel still fits the listeners. */
  private signature(): string {
    const lines = [`store:${this.storeId ?? '_'}`];
    for (const { config } of this.pgListeners.values()) lines.push(`pg|${changeKey(config)}`);
    for (const { event } of this.bcListeners.values()) lines.push(`bc|${event}`);
    return lines.sort().join('\n');
  }

  private scheduleRebuild(): void {
    // A registration after dispose brings the broker back into use.
    this.disposed = false;
    this.cancelRebuild();
    this.rebuildTimer = setTimeout(() => {
      this.rebuildTimer = null;
      this.rebuild();
    }, this.debounceMs);
  }

  private cancelRebuild(): void {
    if (this.rebuildTimer !== null) clearTimeout(this.rebuildTimer);
    this.rebuildTimer = null;
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  private removeChannel(): void {
    const channel = this.channel;
    // Forgotten first: the closing report of a removed channel is not a drop.
    this.channel = null;
    if (channel && this.supabase) void this.supabase.removeChannel(channel);
  }

  private rebuild(): void {
    if (this.disposed || !this.supabase) return;
    const signature = this.signature();
    if (this.channel && signature === this.lastBuiltSignature) return;
    this.cancelReconnect();
    this.removeChannel();
    if (!this.storeId || (this.pgListeners.size === 0 && this.bcListeners.size === 0)) {
      this.lastBuiltSignature = null;
      return;
    }

    const name = this.channelNameBuilder(this.storeId);
    // A private channel: the hosted service admits only sessions that its row
    // policies let hear the store's topic (sessions paired with the store).
    const channel = this.supabase.channel(name, { config: { private: true } });
    const changeKeys = new Map<string, ChangeConfig>();
    for (const { config } of this.pgListeners.values()) changeKeys.set(changeKey(config), config);
    for (const [key, config] of changeKeys) {
      const binding = {
        event: (config.event ?? '*') as '*',
        schema: 'public',
        table: config.table,
        ...(config.filter ? { filter: config.filter } : {}),
      };
      channel.on('postgres_changes', binding, (change) => {
        for (const listener of [...this.pgListeners.values()]) {
          if (changeKey(listener.config) === key) listener.handler(change as unknown as ChangePayload);
        }
      });
    }
    for (const event of new Set([...this.bcListeners.values()].map((listener) => listener.event))) {
      channel.on('broadcast', { event }, (message) => {
        for (const listener of [...this.bcListeners.values()]) {
          if (listener.event === event) listener.handler(message as BroadcastMessage);
        }
      });
    }
    this.channel = channel;
    this.lastBuiltSignature = signature;
    channel.subscribe((status) => this.statusOf(channel, name, status));
  }

  private statusOf(channel: RealtimeChannel, name: string, status: string): void {
    if (this.disposed || channel !== this.channel) return;
    this.onStatus?.(status, name);
    if (status === 'SUBSCRIBED') {
      this.reconnectAttempt = 0;
      if (!this.droppedSinceSubscribe) return;
      this.droppedSinceSubscribe = false;
      for (const callback of [...this.reconnectListeners.values()]) {
        try {
          callback();
        } catch {
          // One listener's failure must not keep the others from catching up.
        }
      }
      return;
    }
    if (DROPS.has(status)) {
      this.droppedSinceSubscribe = true;
      this.lastBuiltSignature = null;
      // The client keeps an errored or timed-out channel under its name and
      // would hand that same object, bindings and all, to the next build, so
      // the dropped one is released; its later reports are ignored.
      this.removeChannel();
      this.scheduleReconnect();
    }
  }

  private scheduleReconnect(): void {
    if (this.disposed || this.reconnectTimer !== null) return;
    const wait = Math.min(RECONNECT_WAITS_MS[this.reconnectAttempt] ?? RECONNECT_WAIT_CAP_MS, RECONNECT_WAIT_CAP_MS);
    this.reconnectAttempt = Math.min(this.reconnectAttempt + 1, RECONNECT_WAITS_MS.length);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.rebuild();
    }, wait);
  }
}
