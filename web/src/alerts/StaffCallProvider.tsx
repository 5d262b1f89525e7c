// Calls for a staff member from the customers' kiosks, arriving as rows of
// `staff_calls` (realtime and a 30 s reload) or as "staff_call" messages on
// the LAN bus. Each new call chimes once; a call is acknowledged the way it
// came, and a call once seen is never listed again.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { awaitPosSession } from '../db/posSession';
import { getLanBus } from '../lanBus/pageBus';
import type { LanBusEnvelope } from '../lanBus/envelope';
import { useOrderQueue } from '../orders/OrderQueueProvider';
import { useRealtimeBroker } from '../realtime/RealtimeBrokerProvider';
import { failureText, isPlainObject } from '../rules/values';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { playChime } from './orderSounds';
import type { PendingStaffCall } from './staffCalls';

export const STAFF_CALL_RELOAD_MS = 30_000;

export interface StaffCallValue {
  pendingCalls: PendingStaffCall[];
  acknowledge(callId: string): Promise<void>;
}

const StaffCallContext = createContext<StaffCallValue | null>(null);

const timeOf = (value: unknown) => {
  const ms = typeof value === 'string' || typeof value === 'number' ? new Date(value).getTime() : NaN;
  return Number.isFinite(ms) ? ms : Date.now();
};

export function StaffCallProvider({ children }: { children: ReactNode }) {
  const broker = useRealtimeBroker();
  const { deviceOrderToken } = useStoreConnection();
  const { storeId, initializeNotificationAudio } = useOrderQueue();
  const [pendingCalls, setPendingCalls] = useState<PendingStaffCall[]>([]);
  const seen = useRef(new Set<string>());
  const acknowledging = useRef(new Set<string>());
  const storeRef = useRef(storeId);
  storeRef.current = storeId;

  const addCall = useCallback((id: string, createdAt: number, source: PendingStaffCall['source']) => {
    if (seen.current.has(id)) return;
    seen.current.add(id);
    setPendingCalls((calls) => (calls.some((call) => call.id === id) ? calls : [...calls, { id, createdAt, source }].sort((a, b) => a.createdAt - b.createdAt)));
    void playChime();
  }, []);
  const removeCall = useCallback((id: string) => setPendingCalls((calls) => calls.filter((call) => call.id !== id)), []);

  // The LAN side works with or without the database.
  useEffect(() => {
    void initializeNotificationAudio();
    const fromOtherStore = (message: LanBusEnvelope) => Boolean(message.storeId && storeRef.current && message.storeId !== storeRef.current);
    const bus = getLanBus();
    const stops = [
      bus.subscribe('staff_call', (message) => {
        const payload = message.payload;
        if (fromOtherStore(message) || !isPlainObject(payload) || typeof payload.callId !== 'string' || !payload.callId || payload.callId.length > 64) return;
        addCall(payload.callId, timeOf(payload.createdAt), 'lan');
      }),
      bus.subscribe('staff_call_ack', (message) => {
        const payload = message.payload;
        if (fromOtherStore(message) || !isPlainObject(payload) || typeof payload.callId !== 'string') return;
        removeCall(payload.callId);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [addCall, removeCall, initializeNotificationAudio]);

  // The database side, while there is a store.
  useEffect(() => {
    if (!storeId) {
      seen.current.clear();
      setPendingCalls([]);
      return;
    }
    let live = true;
    let loading = false;
    const load = async () => {
      if (loading) return;
      loading = true;
      try {
        await awaitPosSession();
        const known = new Set(seen.current);
        const { data, error } = await supabase
          .from('staff_calls')
          .select('id, created_at')
          .eq('store_id', storeId)
          .eq('status', 'pending')
          .order('created_at', { ascending: true });
        if (!live) return;
        if (error) {
          console.warn('[StaffCall] pending 로드 실패:', error.message);
          return;
        }
        const rows = (Array.isArray(data) ? data : []) as Array<{ id: string; created_at: string }>;
        const pendingIds = new Set(rows.map((row) => row.id));
        setPendingCalls((calls) => calls.filter((call) => call.source === 'lan' || pendingIds.has(call.id) || !known.has(call.id)));
        for (const row of rows) addCall(row.id, timeOf(row.created_at), 'realtime');
      } catch (error) {
        console.warn('[StaffCall] pending 로드 실패:', error);
      } finally {
        loading = false;
      }
    };
    void load();
    const timer = setInterval(() => void load(), STAFF_CALL_RELOAD_MS);
    const filter = `store_id=eq.${storeId}`;
    const stops = [
      broker.onPostgresChange({ table: 'staff_calls', event: 'INSERT', filter }, (change) => {
        const row = change.new;
        if (live && row.status === 'pending' && typeof row.id === 'string') addCall(row.id, timeOf(row.created_at), 'realtime');
      }),
      broker.onPostgresChange({ table: 'staff_calls', event: 'UPDATE', filter }, (change) => {
        const row = change.new;
        if (live && row.status === 'acknowledged' && typeof row.id === 'string') removeCall(row.id);
      }),
      broker.onReconnect(() => live && void load()),
    ];
    return () => {
      live = false;
      clearInterval(timer);
      stops.forEach((stop) => stop());
    };
  }, [storeId, broker, addCall, removeCall]);

  const acknowledge = useCallback(
    async (callId: string) => {
      const call = pendingCalls.find((candidate) => candidate.id === callId);
      if (call?.source === 'lan') {
        getLanBus().send('staff_call_ack', { callId });
        removeCall(callId);
        return;
      }
      if (!storeId || !deviceOrderToken) {
        console.warn('[StaffCall] acknowledge 실패: DEVICE_AUTH_REQUIRED');
        return;
      }
      if (acknowledging.current.has(callId)) return;
      acknowledging.current.add(callId);
      try {
        const { data, error } = await supabase.rpc('device_acknowledge_staff_call', {
          p_call_id: callId,
          p_store_id: storeId,
          p_device_order_token: deviceOrderToken,
          p_device_id: getPosDeviceId(),
          p_device_type: 'pos',
        });
        if (error || !isPlainObject(data) || data.success !== true) {
          console.warn('[StaffCall] acknowledge 실패:', failureText(error, data, 'error', 'STAFF_CALL_ACK_FAILED'));
          return;
        }
        removeCall(callId);
        getLanBus().send('staff_call_ack', { callId });
      } catch (error) {
        console.warn('[StaffCall] acknowledge 실패:', error);
      } finally {
        acknowledging.current.delete(callId);
      }
    },
    [pendingCalls, storeId, deviceOrderToken, removeCall],
  );

  const value = useMemo(() => ({ pendingCalls, acknowledge }), [pendingCalls, acknowledge]);
  return <StaffCallContext.Provider value={value}>{children}</StaffCallContext.Provider>;
}

export function useStaffCall(): StaffCallValue {
  const value = useContext(StaffCallContext);
  if (!value) throw new Error('useStaffCall must be used within StaffCallProvider');
  return value;
}
