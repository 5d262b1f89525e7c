// Decides whether the hosted database is reachable: probes at a steady cadence
// and changes its verdict only after several probes agree. A forced offline
// mode overrides the verdict without touching it.
import { withFallbackTimeout } from '../rules/waiting';

export type ConnectivityState = 'online' | 'offline';

export type ProbeResult = { ok: true; rttMs: number } | { ok: false; reason: string };

export interface ConnectivityMonitorSettings {
  prober: () => Promise<ProbeResult>;
  intervalMs?: number;
  failureThreshold?: number;
  successThreshold?: number;
  probeTimeoutMs?: number;
  initialState?: ConnectivityState;
}

type Listener = (state: ConnectivityState) => void;

export class ConnectivityMonitor {
  private readonly prober: () => Promise<ProbeResult>;
  private readonly intervalMs: number;
  private readonly failureThreshold: number;
  private readonly successThreshold: number;
  private readonly probeTimeoutMs: number;
  private verdict: ConnectivityState;
  private failures = 0;
  private successes = 0;
  private forcedOffline = false;
  private running = false;
  private cycleRunning = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly listeners = new Set<Listener>();

  constructor(settings: ConnectivityMonitorSettings) {
    this.prober = settings.prober;
    this.intervalMs = settings.intervalMs ?? 5_000;
    this.failureThreshold = settings.failureThreshold ?? 3;
    this.successThreshold = settings.successThreshold ?? 2;
    this.probeTimeoutMs = settings.probeTimeoutMs ?? 4_000;
    this.verdict = settings.initialState ?? 'online';
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.failures = 0;
    this.successes = 0;
    void this.cycle();
  }

  stop(): void {
    this.running = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  getState(): ConnectivityState {
    return this.forcedOffline ? 'offline' : this.verdict;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  setForceOffline(flag: boolean): void {
    const before = this.getState();
    this.forcedOffline = flag;
    this.notifyIfChanged(before);
  }

  isForceOffline(): boolean {
    return this.forcedOffline;
  }

  /** A probe that fails, or does not answer within the probe limit, counts as failed. */
  private probeOnce(): Promise<boolean> {
    return withFallbackTimeout(
      this.prober().then((result) => result.ok),
      this.probeTimeoutMs,
      false,
    );
  }

  private async cycle(): Promise<void> {
    if (this.cycleRunning) return;
    this.cycleRunning = true;
    const before = this.getState();
    try {
      const ok = await this.probeOnce();
      if (!this.running) return;
      if (ok) {
        this.failures = 0;
        this.successes += 1;
        if (this.verdict === 'offline' && this.successes >= this.successThreshold) this.settle('online');
      } else {
        this.successes = 0;
        this.failures += 1;
        if (this.verdict === 'online' && this.failures >= this.failureThreshold) this.settle('offline');
      }
      this.notifyIfChanged(before);
    } finally {
      this.cycleRunning = false;
      if (this.running) this.timer = setTimeout(() => void this.cycle(), this.intervalMs);
    }
  }

  private settle(verdict: ConnectivityState): void {
    this.verdict = verdict;
    this.failures = 0;
    this.successes = 0;
  }

  private notifyIfChanged(before: ConnectivityState): void {
    const now = this.getState();
    if (now === before) return;
    for (const listener of [...this.listeners]) {
      try {
        listener(now);
      } catch (error) {
        console.error('[connectivity] subscriber threw', error);
      }
    }
  }
}
