// The proofs and the procedure call of the member and prepaid screens, from
// the pairing, the operator session and the database client.
import { useMemo } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { isSupabaseConfigured, supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import type { MemberCallDeps, RpcAnswer } from './customerCalls';

export function useMemberCallDeps(): MemberCallDeps {
  const auth = useAuth();
  const { deviceOrderToken, resolvedStoreId } = useStoreConnection();
  const storeId = auth.storeId || resolvedStoreId || null;
  const staffId = auth.staff?.id ?? null;
  const { runWithOperatorReauth } = auth;
  return useMemo(
    () => ({
      rpc: isSupabaseConfigured()
        ? async (name: string, args: Record<string, unknown>) => (await supabase.rpc(name, args)) as RpcAnswer
        : null,
      storeId,
      deviceOrderToken,
      deviceId: getPosDeviceId(),
      staffId,
      runWithOperatorReauth,
    }),
    [storeId, deviceOrderToken, staffId, runWithOperatorReauth],
  );
}
