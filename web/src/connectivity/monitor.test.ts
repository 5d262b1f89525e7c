import { ConnectivityMonitor, type ProbeResult } from './monitor';
import { useFakeClock } from '../testkit/fakeClock';

const ok: ProbeResult = { ok: true, rttMs: 5 };
const down: ProbeResult = { ok: false, reason: 'http_503' };

/** A monitor whose probes answer from a script, one entry per cycle. */
function scripted(results: Array<ProbeResult | 'hang' | 'throw'>) {
  const prober = vi.fn(async () => {
    const next = results.shift() ?? ok;
    if (next === 'hang') return new Promise<ProbeResult>(() => undefined);
    if (next === 'throw') throw new Error('boom');
    return next;
  });
  const monitor = new ConnectivityMonitor({ prober, intervalMs: 5_000, failureThreshold: 4, successThreshold: 2, probeTimeoutMs: 8_000 });
  const seen: string[] = [];
  monitor.subscribe((state) => seen.push(state));
  return { monitor, prober, seen };
}

describe('ConnectivityMonitor', () => {
  it('stays online after three failures, then a success resets the count', async () => {
    const clock = useFakeClock();
    const { monitor, seen } = scripted([down, 'throw', down, ok, down, down, down]);
    monitor.start();
    await clock.advance(5_000 * 6);
    expect(monitor.getState()).toBe('online');
    expect(seen).toEqual([]);
  });

  it('goes offline after four failures and back only after two successes in a row', async () => {
    const clock = useFakeClock();
    const { monitor, seen } = scripted([down, down, down, down, ok, down, ok, ok]);
    monitor.start();
    await clock.advance(5_000 * 3);
    expect(monitor.getState()).toBe('offline');
    await clock.advance(5_000 * 2);
    expect(monitor.getState()).toBe('offline');
    await clock.advance(5_000 * 2);
    expect(monitor.getState()).toBe('online');
    expect(seen).toEqual(['offline', 'online']);
  });

  it('counts a hanging probe as failed after the probe limit and starts the next cycle an interval later', async () => {
    const clock = useFakeClock();
    const { monitor, prober } = scripted(['hang', 'hang']);
    monitor.start();
    expect(prober).toHaveBeenCalledTimes(1);
    await clock.advance(8_000 + 4_999);
    expect(prober).toHaveBeenCalledTimes(1);
    await clock.advance(1);
    expect(prober).toHaveBeenCalledTimes(2);
  });

  it('forcing offline overrides the verdict and notifies only on a change of the effective state', async () => {
    const clock = useFakeClock();
    const { monitor, seen } = scripted([down, down, down, down]);
    monitor.setForceOffline(true);
    expect(monitor.getState()).toBe('offline');
    monitor.setForceOffline(false);
    monitor.start();
    await clock.advance(5_000 * 3);
    expect(seen).toEqual(['offline', 'online', 'offline']);
    monitor.setForceOffline(true);
    expect(seen).toHaveLength(3);
  });

  it('ignores a result that arrives after stop', async () => {
    const clock = useFakeClock();
    let answer!: (result: ProbeResult) => void;
    const monitor = new ConnectivityMonitor({ prober: () => new Promise((resolve) => (answer = resolve)), failureThreshold: 1 });
    const listener = vi.fn();
    monitor.subscribe(listener);
    monitor.start();
    monitor.stop();
    answer(down);
    await clock.advance(60_000);
    expect(listener).not.toHaveBeenCalled();
    expect(monitor.getState()).toBe('online');
  });

  it('tells every listener even when one throws', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const monitor = new ConnectivityMonitor({ prober: async () => ok });
    const second = vi.fn();
    monitor.subscribe(() => {
      throw new Error('listener broke');
    });
    monitor.subscribe(second);
    monitor.setForceOffline(true);
    expect(second).toHaveBeenCalledWith('offline');
    expect(error).toHaveBeenCalledWith('[connectivity] subscriber threw', expect.any(Error));
  });
});
