import { useEffect } from 'react';
import { isDesktopShell } from '../native/bridge';
import { configureNpayCheckpoint } from '../native/naverpayConnect';

/** Keeps the native Naver Pay connect checkpoint told of the current pairing; its failures are ignored. */
export function useNpayCheckpointSession(storeId: string | null, deviceOrderToken: string | null): void {
  useEffect(() => {
    if (!isDesktopShell()) return;
    const session = storeId && deviceOrderToken ? { storeId, deviceOrderToken } : null;
    configureNpayCheckpoint(session).catch(() => undefined);
  }, [storeId, deviceOrderToken]);
}
