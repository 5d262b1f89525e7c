// The client of the shop's LAN bus: one reconnecting WebSocket connection to
// the relay on this computer, envelopes out, envelopes in dispatched by type.
//
// The relay passes on whatever any device of the shop sends, unchecked, so a
// received frame is read as an envelope and checked for its shape and its
// store before any handler sees it.
import { randomEnvelopeId, readLanBusEnvelope, type LanBusEnvelope } from './envelope';

export type LanBusStatus = 'idle' | 'connecting' | 'open' | 'reconnecting' | 'disabled';

export interface LanBusSettings {
  url: string;
  storeId: string;
  source: string;
  initialBackoffMs?: number;
  maxBackoffMs?: number;
}

export type LanBusHandler = (message: LanBusEnvelope) => void;
export type LanBusStatusListener = (status: LanBusStatus) => void;

const nothing = () => undefined;

export class LanBusClient {
  /** Made without settings: never connects, never sends, status "disabled". */
  private readonly disabled: boolean;
  readonly url: string;
  readonly storeId: string;
  readonly source: string;
  private readonly initialBackoffMs: number;
  private readonly maxBackoffMs: number;
  private socket: WebSocket | null = null;
  private stopped = true;
  private backoffMs: number;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private status: LanBusStatus = 'idle';
  private readonly handlers = new Map<string, Set<LanBusHandler>>();
  private readonly statusListeners = new Set<LanBusStatusListener>();

  constructor(settings?: LanBusSettings) {
    this.disabled = !settings;
    this.url = settings?.url ?? '';
    this.storeId = settings?.storeId ?? '';
    this.source = settings?.source ?? '';
    this.initialBackoffMs = settings?.initialBackoffMs ?? 500;
    this.maxBackoffMs = settings?.maxBackoffMs ?? 15_000;
    this.backoffMs = this.initialBackoffMs;
    if (this.disabled) this.status = 'disabled';
  }

  start(): void {
    if (this.disabled || !this.stopped) return;
    this.stopped = false;
    this.backoffMs = this.initialBackoffMs;
    this.connect();
  }

  stop(): void {
    if (this.disabled) return;
    this.stopped = true;
    this.cancelRetry();
    const socket = this.socket;
    this.socket = null;
    try {
      socket?.close();
    } catch {
      // The connection is being dropped anyway.
    }
    this.setStatus('idle');
  }

  send(type: string, payload: unknown): boolean {
    const socket = this.socket;
    if (!socket || socket.readyState !== WebSocket.OPEN) return false;
    const envelope: LanBusEnvelope = {
      eventId: randomEnvelopeId(),
      type,
      storeId: this.storeId,
      source: this.source,
      payload,
      sentAt: new Date().toISOString(),
    };
    try {
      socket.send(JSON.stringify(envelope));
      return true;
    } catch (failure) {
      console.warn('[lan-bus] send failed', failure);
      return false;
    }
  }

  subscribe(type: string, handler: LanBusHandler): () => void {
    if (this.disabled) return nothing;
    const set = this.handlers.get(type) ?? new Set<LanBusHandler>();
    set.add(handler);
    this.handlers.set(type, set);
    return () => {
      set.delete(handler);
    };
  }

  onStatusChange(listener: LanBusStatusListener): () => void {
    if (this.disabled) return nothing;
    this.statusListeners.add(listener);
    return () => {
      this.statusListeners.delete(listener);
    };
  }

  getStatus(): LanBusStatus {
    return this.status;
  }

  private setStatus(status: LanBusStatus): void {
    if (status === this.status) return;
    this.status = status;
    for (const listener of [...this.statusListeners]) {
      try {
        listener(status);
      } catch (failure) {
        console.error('[lan-bus] status handler threw', failure);
      }
    }
  }

  private connect(): void {
    if (this.stopped) return;
    this.setStatus(this.socket ? 'reconnecting' : 'connecting');
    let socket: WebSocket;
    try {
      socket = new WebSocket(this.url);
    } catch (failure) {
      console.warn('[lan-bus] WebSocket ctor threw, scheduling retry', failure);
      this.scheduleRetry();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (socket !== this.socket) return;
      this.backoffMs = this.initialBackoffMs;
      this.setStatus('open');
    };
    socket.onmessage = (event: MessageEvent) => {
      if (socket === this.socket) this.dispatch(event.data);
    };
    socket.onclose = () => {
      if (socket !== this.socket) return;
      this.socket = null;
      if (!this.stopped) this.scheduleRetry();
    };
    // An error is always followed by a close, which does the rest.
    socket.onerror = nothing;
  }

  private dispatch(data: unknown): void {
    const message = readLanBusEnvelope(data);
    if (!message) return;
    // Another store's devices may share the network; their messages are not ours.
    if (message.storeId !== '' && message.storeId !== this.storeId) return;
    for (const handler of [...(this.handlers.get(message.type) ?? [])]) {
      try {
        handler(message);
      } catch (failure) {
        console.error('[lan-bus] handler threw', failure);
      }
    }
  }

  private cancelRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private scheduleRetry(): void {
    if (this.stopped) return;
    this.setStatus('reconnecting');
    this.cancelRetry();
    this.retryTimer = setTimeout(
      () => {
        this.retryTimer = null;
        this.connect();
      },
      Math.min(this.backoffMs, this.maxBackoffMs),
    );
    this.backoffMs = Math.min(this.backoffMs * 2, this.maxBackoffMs);
  }
}
