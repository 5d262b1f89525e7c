// The order queue that every staff screen of a paired POS shares, from
// pairing until the program closes: realtime and LAN intake run as soon as a
// store is known, the snapshot polling once a staff member is logged in.
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { unlockNotificationAudio } from '../alerts/audioOutput';
import { useAuth } from '../auth/AuthProvider';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { getLanBus } from '../lanBus/pageBus';
import { isDesktopShell } from '../native/bridge';
import { appendPrintTrace } from '../native/printTrace';
import { enqueueKitchenTicket } from '../printing/printQueue';
import { useRealtimeBroker } from '../realtime/RealtimeBrokerProvider';
import type { RefundRecoveryNotice } from '../refunds/notices';
import { isUuid } from '../rules/ids';
import { sleep } from '../rules/waiting';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { OrderQueue, pageAlerts, type OrderQueueState } from './orderQueue';

export interface OrderQueueValue extends OrderQueueState {
  storeId: string | null;
  updateStatus: OrderQueue['updateStatus'];
  pickupOrder: OrderQueue['pickupOrder'];
  getOrdersByStatus: OrderQueue['getOrdersByStatus'];
  recallOrderReady: OrderQueue['recallOrderReady'];
  setQueueChannels: OrderQueue['setQueueChannels'];
  refreshOrders: OrderQueue['refreshOrders'];
  setAutoAcceptAppOrders: OrderQueue['setAutoAcceptAppOrders'];
  setAutoAcceptEstimatedMinutes: OrderQueue['setAutoAcceptEstimatedMinutes'];
  dismissNewOrderNotification: OrderQueue['dismissNewOrderNotification'];
  initializeNotificationAudio(): Promise<boolean>;
  /** Refund and cancel execution are the refund area's; until it lands there is nothing to recover. */
  refundRecoveryNotice: RefundRecoveryNotice | null;
  dismissRefundRecoveryNotice(): void;
}

const OrderQueueContext = createContext<OrderQueueValue | null>(null);

function createPageQueue(broker: ReturnType<typeof useRealtimeBroker>): OrderQueue {
  return new OrderQueue({
    rpc: async (name, args) => {
      const { data, error } = await supabase.rpc(name, args);
      return { data, error };
    },
    readStoreSettings: async (storeId) => {
      const { data, error } = await supabase.from('stores').select('pos_queue_channels, kiosk_pager_enabled').eq('id', storeId).maybeSingle();
      if (error) throw error;
      return data as Record<string, unknown> | null;
    },
    invokeFunction: async (name, body) => {
      const { data, error } = await supabase.functions.invoke(name, { body });
      return { data, error };
    },
    enqueueKitchenTicket,
    isDesktopShell,
    isOnline: () => typeof navigator === 'undefined' || navigator.onLine !== false,
    lanSubscribe: (type, handler) => getLanBus().subscribe(type, handler),
    lanSend: (type, payload) => void getLanBus().send(type, payload),
    onChange: (table, event, filter, handler) => broker.onPostgresChange({ table, event, filter }, handler),
    onReconnect: (handler) => broker.onReconnect(handler),
    broadcast: (event, payload) => void broker.sendBroadcast(event, payload),
    trace: appendPrintTrace,
    chime: pageAlerts.chime,
    speak: pageAlerts.speak,
    sleep,
  });
}

const nothing = () => undefined;

export function OrderQueueProvider({ children }: { children: ReactNode }) {
  const broker = useRealtimeBroker();
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const { staff, operatorToken } = useAuth();
  const [queue] = useState(() => createPageQueue(broker));
  const state = useSyncExternalStore(queue.subscribe, queue.getState);
  const storeId = isUuid(resolvedStoreId) ? resolvedStoreId : null;
  const staffId = staff?.id ?? null;

  useEffect(() => {
    queue.setContext({ storeId, deviceOrderToken, operatorToken, deviceId: getPosDeviceId(), staffId });
  }, [queue, storeId, deviceOrderToken, operatorToken, staffId]);
  useEffect(() => () => queue.stop(), [queue]);

  const value = useMemo<OrderQueueValue>(
    () => ({
      ...state,
      storeId,
      updateStatus: queue.updateStatus,
      pickupOrder: queue.pickupOrder,
      getOrdersByStatus: queue.getOrdersByStatus,
      recallOrderReady: queue.recallOrderReady,
      setQueueChannels: queue.setQueueChannels,
      refreshOrders: queue.refreshOrders,
      setAutoAcceptAppOrders: queue.setAutoAcceptAppOrders,
      setAutoAcceptEstimatedMinutes: queue.setAutoAcceptEstimatedMinutes,
      dismissNewOrderNotification: queue.dismissNewOrderNotification,
      initializeNotificationAudio: () => unlockNotificationAudio(),
      refundRecoveryNotice: null,
      dismissRefundRecoveryNotice: nothing,
    }),
    [state, storeId, queue],
  );
  return <OrderQueueContext.Provider value={value}>{children}</OrderQueueContext.Provider>;
}

export function useOrderQueue(): OrderQueueValue {
  const value = useContext(OrderQueueContext);
  if (!value) throw new Error('useOrderQueue must be used within OrderQueueProvider');
  return value;
}
