// Who is working at this POS: the staff list, the PIN login with its operator
// session, the one PIN dialog that renews a refused operator session, and the
// store's profile that receipts print.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useConnectivity } from '../connectivity/ConnectivityProvider';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { awaitPosSession } from '../db/posSession';
import { isLaterThan } from '../rules/times';
import { isPlainObject } from '../rules/values';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { cachePin, loginWithPin, renewOperatorSession, type DeviceContext, type LoginResult } from './login';
import { isOperatorProofMissing } from './operatorProof';
import { OperatorReauthDialog } from './OperatorReauthDialog';
import { staffFromListEntry, type Staff } from './staff';
import { EMPTY_STORE_PROFILE, readStoreProfile, type StoreProfile } from './storeProfile';

export interface OperatorSession {
  staff: Staff | null;
  operatorToken: string | null;
  operatorExpiresAt: string | null;
}

export interface AuthValue extends OperatorSession, StoreProfile {
  staffList: Staff[];
  staffLoading: boolean;
  isMockMode: false;
  refreshStaffList(): Promise<void>;
  login(staffId: string, pin: string): Promise<LoginResult>;
  refreshCurrentOperatorSession(staffId: string, operatorToken: string, expiresAt: string): void;
  runWithOperatorReauth<T>(action: (operatorToken: string | null) => Promise<T>, needsReauth?: (answer: T) => boolean): Promise<T>;
  logout(): void;
}

const AuthContext = createContext<AuthValue | null>(null);

const LOGGED_OUT: OperatorSession = { staff: null, operatorToken: null, operatorExpiresAt: null };

/** By default an answer {error, data} needs a new operator session when it was refused for want of one. */
function refusedForOperatorProof(answer: unknown): boolean {
  return isPlainObject(answer) && isOperatorProofMissing(answer.error, answer.data);
}

type Waiter = (operatorToken: string | null) => void;

export function AuthProvider({ children }: { children: ReactNode }) {
  const { resolvedStoreId, connection, deviceOrderToken } = useStoreConnection();
  const connectivity = useConnectivity();
  const storeId = resolvedStoreId ?? '';
  const connectionName = connection?.storeName ?? '';

  const [session, setSessionState] = useState<OperatorSession>(LOGGED_OUT);
  const [profile, setProfile] = useState<StoreProfile>(() => ({ ...EMPTY_STORE_PROFILE, storeId, storeName: connectionName }));
  const [staffList, setStaffList] = useState<Staff[]>([]);
  const [staffLoading, setStaffLoading] = useState(true);
  const [reauthOpen, setReauthOpen] = useState(false);

  // Operations keep their identity; they read the latest values from here.
  const latest = useRef({ session, storeId, deviceOrderToken, connectivity, staffList });
  latest.current = { ...latest.current, storeId, deviceOrderToken, connectivity, staffList };
  const setSession = useCallback((next: OperatorSession) => {
    latest.current.session = next;
    setSessionState(next);
  }, []);
  const waiters = useRef<Waiter[]>([]);

  const deviceContext = useCallback(
    (): DeviceContext => ({
      client: supabase,
      awaitSession: awaitPosSession,
      storeId: latest.current.storeId,
      deviceOrderToken: latest.current.deviceOrderToken,
      deviceId: getPosDeviceId(),
      now: Date.now,
    }),
    [],
  );

  // A change of store ends the login that belonged to the old one.
  const previousStoreId = useRef(storeId);
  useEffect(() => {
    setProfile((current) => ({ ...current, storeId, storeName: connectionName }));
    if (previousStoreId.current && storeId && previousStoreId.current !== storeId) setSession(LOGGED_OUT);
    previousStoreId.current = storeId;
  }, [storeId, connectionName, setSession]);

  const loadStoreAndStaff = useCallback(async (applies: () => boolean) => {
    const { storeId: store, deviceOrderToken: token } = latest.current;
    setStaffLoading(true);
    if (!store) {
      if (applies()) {
        setStaffList([]);
        setStaffLoading(false);
      }
      return;
    }
    await awaitPosSession();
    const profileRead = readStoreProfile(supabase, store).then((read) => {
      if (read && applies()) setProfile((current) => ({ ...current, ...read }));
    });
    let list: Staff[] = [];
    try {
      if (!token) throw new Error('PAIRED_DEVICE_TOKEN_REQUIRED');
      const { data, error } = await supabase.rpc('get_store_staff_list', {
        p_store_id: store,
        p_device_order_token: token,
        p_device_id: getPosDeviceId(),
        p_device_type: 'pos',
      });
      if (error) throw error;
      list = Array.isArray(data) ? data.map((entry) => staffFromListEntry(entry, store)) : [];
    } catch (failure) {
      console.error('[POS Auth] Failed to load staff list:', failure);
    }
    if (applies()) {
      setStaffList(list);
      setStaffLoading(false);
    }
    await profileRead;
  }, []);

  useEffect(() => {
    let active = true;
    void loadStoreAndStaff(() => active);
    return () => {
      active = false;
    };
  }, [storeId, deviceOrderToken, loadStoreAndStaff]);

  const refreshStaffList = useCallback(() => loadStoreAndStaff(() => true), [loadStoreAndStaff]);

  const login = useCallback(
    async (staffId: string, pin: string): Promise<LoginResult> => {
      const outcome = await loginWithPin(
        {
          ...deviceContext(),
          connectivity: () => latest.current.connectivity.state,
          forcedOffline: latest.current.connectivity.isForcedOffline,
          staffList: latest.current.staffList,
        },
        staffId,
        pin,
      );
      if (!outcome.success) return outcome;
      setSession({ staff: outcome.staff, operatorToken: outcome.operatorToken, operatorExpiresAt: outcome.operatorExpiresAt });
      return { success: true };
    },
    [deviceContext, setSession],
  );

  const answerWaiters = useCallback((operatorToken: string | null) => {
    const waiting = waiters.current;
    waiters.current = [];
    setReauthOpen(false);
    for (const waiter of waiting) waiter(operatorToken);
  }, []);

  // Whoever waits for a PIN gets null once nobody is logged in any more.
  useEffect(() => {
    if (!session.staff && waiters.current.length > 0) answerWaiters(null);
  }, [session.staff, answerWaiters]);

  const logout = useCallback(() => {
    const { operatorToken } = latest.current.session;
    setSession(LOGGED_OUT);
    answerWaiters(null);
    if (!operatorToken) return;
    const warn = (failure: unknown) => console.warn('[POS Auth] operator session revoke failed', failure);
    awaitPosSession()
      .then(() => supabase.rpc('revoke_store_operator_session', { p_operator_token: operatorToken, p_device_id: getPosDeviceId() }))
      .then(({ error }) => error && warn(error), warn);
  }, [answerWaiters, setSession]);

  const refreshCurrentOperatorSession = useCallback(
    (staffId: string, operatorToken: string, expiresAt: string) => {
      const { staff } = latest.current.session;
      if (!operatorToken || !isLaterThan(expiresAt, Date.now()) || !staff || staff.id !== staffId) return;
      setSession({ staff, operatorToken, operatorExpiresAt: expiresAt });
    },
    [setSession],
  );

  const freshOperatorToken = useCallback((): Promise<string | null> => {
    if (!latest.current.deviceOrderToken || !latest.current.session.staff) return Promise.resolve(null);
    return new Promise((resolve) => {
      waiters.current.push(resolve);
      setReauthOpen(true);
    });
  }, []);

  const runWithOperatorReauth = useCallback(
    async <T,>(action: (operatorToken: string | null) => Promise<T>, needsReauth: (answer: T) => boolean = refusedForOperatorProof) => {
      const first = await action(latest.current.session.operatorToken);
      if (!needsReauth(first)) return first;
      console.warn('[POS Auth] operator proof missing — asking staff PIN once');
      const operatorToken = await freshOperatorToken();
      return operatorToken ? action(operatorToken) : first;
    },
    [freshOperatorToken],
  );

  const submitReauthPin = useCallback(
    async (pin: string): Promise<string | null> => {
      const outcome = await renewOperatorSession(deviceContext(), latest.current.session.staff, pin);
      if (outcome.kind === 'retry') return outcome.hint;
      const current = latest.current.session.staff;
      if (outcome.kind === 'close' || !current || current.id !== outcome.staff.id) {
        answerWaiters(null);
        return null;
      }
      refreshCurrentOperatorSession(outcome.staff.id, outcome.operatorToken, outcome.operatorExpiresAt);
      await cachePin(outcome.staff.storeId, outcome.staff, pin, Date.now());
      answerWaiters(outcome.operatorToken);
      return null;
    },
    [deviceContext, answerWaiters, refreshCurrentOperatorSession],
  );

  const value = useMemo<AuthValue>(
    () => ({
      ...session,
      ...profile,
      staffList,
      staffLoading,
      isMockMode: false,
      refreshStaffList,
      login,
      refreshCurrentOperatorSession,
      runWithOperatorReauth,
      logout,
    }),
    [session, profile, staffList, staffLoading, refreshStaffList, login, refreshCurrentOperatorSession, runWithOperatorReauth, logout],
  );

  return (
    <AuthContext.Provider value={value}>
      {children}
      {reauthOpen && session.staff && (
        <OperatorReauthDialog member={session.staff} onSubmit={submitReauthPin} onCancel={() => answerWaiters(null)} />
      )}
    </AuthContext.Provider>
  );
}

export function useAuth(): AuthValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}
