// The state holders that screens behind the pairing need, for tests: a
// database that always answers the connectivity probe, the store connection
// (from what the test stored) and the staff login.
import type { ReactNode } from 'react';
import { AuthProvider } from '../auth/AuthProvider';
import { ConnectivityProvider } from '../connectivity/ConnectivityProvider';
import { StoreConnectionProvider } from '../store/StoreConnectionProvider';

export function PairedSession({ children }: { children: ReactNode }) {
  return (
    <ConnectivityProvider prober={async () => ({ ok: true, rttMs: 1 })}>
      <StoreConnectionProvider>
        <AuthProvider>{children}</AuthProvider>
      </StoreConnectionProvider>
    </ConnectivityProvider>
  );
}
