// The one answer to "can the POS reach the database now?" for every screen.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { ConnectivityMonitor, type ConnectivityState, type ProbeResult } from './monitor';
import { restProbe } from './restProbe';
import { hostedSettings } from '../db/settings';
import { readLocal, removeLocal, writeLocal } from '../browser/storage';

export const FORCE_OFFLINE_KEY = 'pos_force_offline';

export interface ConnectivityValue {
  state: ConnectivityState;
  isForcedOffline: boolean;
  setForceOffline(flag: boolean): void;
}

const ConnectivityContext = createContext<ConnectivityValue | null>(null);

const readForced = () => readLocal(FORCE_OFFLINE_KEY) === '1';

function defaultProber(): () => Promise<ProbeResult> {
  const { url, anonKey } = hostedSettings();
  return restProbe({ url, anonKey, timeoutMs: 8_000 });
}

export function ConnectivityProvider({ children, prober }: { children: ReactNode; prober?: () => Promise<ProbeResult> }) {
  const [monitor] = useState(
    () =>
      new ConnectivityMonitor({
        prober: prober ?? defaultProber(),
        intervalMs: 5_000,
        failureThreshold: 4,
        successThreshold: 2,
        probeTimeoutMs: 8_000,
      }),
  );
  const [state, setState] = useState<ConnectivityState>('online');
  const [isForcedOffline, setIsForcedOffline] = useState(readForced);

  useEffect(() => {
    if (readForced()) monitor.setForceOffline(true);
    const unsubscribe = monitor.subscribe(setState);
    monitor.start();
    setState(monitor.getState());

    // Another window of the program switched the forced mode.
    const onStorage = (event: StorageEvent) => {
      if (event.key !== FORCE_OFFLINE_KEY) return;
      const forced = event.newValue === '1';
      monitor.setForceOffline(forced);
      setIsForcedOffline(forced);
    };
    window.addEventListener('storage', onStorage);
    return () => {
      monitor.stop();
      unsubscribe();
      window.removeEventListener('storage', onStorage);
    };
  }, [monitor]);

  const setForceOffline = useCallback(
    (flag: boolean) => {
      if (flag) writeLocal(FORCE_OFFLINE_KEY, '1');
      else removeLocal(FORCE_OFFLINE_KEY);
      monitor.setForceOffline(flag);
      setIsForcedOffline(flag);
    },
    [monitor],
  );

  const value = useMemo(() => ({ state, isForcedOffline, setForceOffline }), [state, isForcedOffline, setForceOffline]);
  return <ConnectivityContext.Provider value={value}>{children}</ConnectivityContext.Provider>;
}

export function useConnectivity(): ConnectivityValue {
  const value = useContext(ConnectivityContext);
  if (!value) throw new Error('useConnectivity must be inside ConnectivityProvider');
  return value;
}
