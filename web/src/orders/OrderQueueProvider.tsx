// The order queue that every staff screen of a paired POS shares, from
// pairing until the program closes: realtime and LAN intake run as soon as a
// store is known, the snapshot polling once a staff member is logged in.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { unlockNotificationAudio } from '../alerts/audioOutput';
import { useAuth } from '../auth/AuthProvider';
import { sendCustomerDisplayMessage } from '../customerDisplay/feed';
import { ensurePosAuthSession, supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { getLanBus } from '../lanBus/pageBus';
import { isDesktopShell } from '../native/bridge';
import { appendPrintTrace } from '../native/printTrace';
import { enqueueKitchenTicket } from '../printing/printQueue';
import { useRealtimeBroker } from '../realtime/RealtimeBrokerProvider';
import type { RefundRecoveryNotice } from '../refunds/notices';
import { refundOutbox } from '../refunds/outbox';
import { AUTO_RESUME_INTERVAL_MS, RefundReversal, type ReversalContext } from '../refunds/reversal';
import { queueSeams } from '../queue/seams';
import { recordCheckoutEvent } from '../payment/checkoutEvidenceJournal';
import {
  cancelCashReceipt,
  cancelTerminalPayment,
  requestIdentifierInput,
  resendLastTransaction,
} from '../native/terminal';
import { isUuid } from '../rules/ids';
import { sleep } from '../rules/waiting';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { setOfflinePagerNumber } from '../offline/offlineQueue';
import { isPlainObject } from '../rules/values';
import { OrderQueue, pageAlerts, type OrderQueueState } from './orderQueue';
import { PagerDialog } from './PagerDialog';
import {
  cachePagerFlag,
  readPendingPagerInput,
  removePendingPagerInput,
  savePagerNumber,
  storePendingPagerInput,
  type PendingPagerInput,
} from './pagerInput';
import { learnPagerNumber, markNoPagerNumber } from './pagerRegistry';
import './pager.css';

export interface OrderQueueValue extends OrderQueueState {
  storeId: string | null;
  updateStatus: OrderQueue['updateStatus'];
  /** Where counter order creation hands over an order it stored (or queued offline). */
  addCounterOrder: OrderQueue['addCounterOrder'];
  pickupOrder: OrderQueue['pickupOrder'];
  getOrdersByStatus: OrderQueue['getOrdersByStatus'];
  recallOrderReady: OrderQueue['recallOrderReady'];
  setQueueChannels: OrderQueue['setQueueChannels'];
  refreshOrders: OrderQueue['refreshOrders'];
  setAutoAcceptAppOrders: OrderQueue['setAutoAcceptAppOrders'];
  setAutoAcceptEstimatedMinutes: OrderQueue['setAutoAcceptEstimatedMinutes'];
  dismissNewOrderNotification: OrderQueue['dismissNewOrderNotification'];
  initializeNotificationAudio(): Promise<boolean>;
  /** Asks for the pager number of a paid counter order; answers the number, or null when completed without one. */
  openPagerDialog(orderId: string, orderNumber: string, offline: boolean): Promise<number | null>;
  /** The last refund the automatic resume finished, for the main layout's notice area. */
  refundRecoveryNotice: RefundRecoveryNotice | null;
  /** Reverses a paid order by its database id (the refund dialog's entry). */
  refundOrder: RefundReversal['refundOrder'];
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
    showOnCustomerDisplay: (message) => void sendCustomerDisplayMessage(message),
    trace: appendPrintTrace,
    chime: pageAlerts.chime,
    speak: pageAlerts.speak,
    sleep,
  });
}

/** The refund execution of this page, on its database client and the native terminal commands. */
export function createPageReversal(context: () => ReversalContext): RefundReversal {
  return new RefundReversal({
    outbox: refundOutbox,
    context,
    rpc: async (name, args) => {
      const { data, error } = await supabase.rpc(name, args);
      return { data, error };
    },
    invokeFunction: async (name, body) => {
      const { data, error } = await supabase.functions.invoke(name, { body });
      return { data, error };
    },
    ensureSession: ensurePosAuthSession,
    cancelPayment: (card, recovery) =>
      cancelTerminalPayment(card.approvalNo, card.transactionId, card.transactionDate, card.amount, card.paymentMethod, recovery),
    cancelCashReceipt: (cash, identifier) =>
      cancelCashReceipt(cash.approvalNo, cash.transactionDate, cash.amount, { reason: cash.reason, purpose: cash.purpose, identifier, mode: cash.mode }),
    // The terminal's own prompt time ends the entry: an outer limit would give up while the PIN pad still waits.
    requestIdentifierInput,
    resendLastTransaction,
    isDesktopShell,
    isOnline: () => typeof navigator === 'undefined' || navigator.onLine !== false,
    recordEvidence: (code, job, orderId) => {
      const total = job ? job.effects.reduce((sum, effect) => sum + (effect.card?.amount ?? effect.cash?.amount ?? 0), 0) : 0;
      recordCheckoutEvent(`refund_recovery:${code}`.slice(0, 128), Number.isSafeInteger(total) ? total : 0, 'refund', null,
        job?.operationId ?? null, job?.storeId ?? null, { orderId: orderId || null });
    },
    newOperationId: () => crypto.randomUUID(),
    now: () => Date.now(),
  });
}

/** The refund execution of the page: the queue screen's seams, and the automatic resume every 15 s. */
function useRefundReversal(queue: OrderQueue, context: ReversalContext) {
  const [contextRef] = useState(() => ({ current: context }));
  contextRef.current = context;
  const [reversal] = useState(() => createPageReversal(() => contextRef.current));
  useEffect(() => queue.watchRefunds(() => reversal.isInFlight), [queue, reversal]);
  const [notice, setNotice] = useState<RefundRecoveryNotice | null>(null);

  useEffect(() => {
    // The queue screen names an order by its number; the refund needs the database id. A number the
    // queue does not hold goes to the refund as it is, which asks the server for it.
    const databaseId = (orderId: string) => (isUuid(orderId) ? orderId : queue.getState().orders.find((order) => order.id === orderId)?.dbId ?? orderId);
    const statusOf = (orderId: string) => queue.getState().orders.find((order) => order.id === orderId || order.dbId === orderId)?.dbStatus;
    const previous = { refundOrder: queueSeams.refundOrder, cancelOrder: queueSeams.cancelOrder };
    queueSeams.refundOrder = async (orderId, request) =>
      queue.guardReversal(orderId, () => reversal.refundOrder(databaseId(orderId), { orderStatus: statusOf(orderId), ...request }));
    queueSeams.cancelOrder = async (orderId, request) => queue.guardReversal(orderId, () => reversal.cancelOrder(databaseId(orderId), request));
    return () => {
      Object.assign(queueSeams, previous);
    };
  }, [queue, reversal]);

  const ready = context.storeId !== null;
  useEffect(() => {
    if (!ready) return;
    let stopped = false;
    const run = (recheck: boolean) =>
      void reversal.autoResume(recheck).then(() => {
        if (!stopped) setNotice(reversal.refundRecoveryNotice);
      });
    const periodic = () => run(false);
    const recheck = () => run(true);
    run(true);
    const timer = setInterval(periodic, AUTO_RESUME_INTERVAL_MS);
    window.addEventListener('online', recheck);
    window.addEventListener('focus', recheck);
    return () => {
      stopped = true;
      clearInterval(timer);
      window.removeEventListener('online', recheck);
      window.removeEventListener('focus', recheck);
    };
  }, [reversal, ready]);

  const dismiss = useCallback(() => {
    reversal.dismissRefundRecoveryNotice();
    setNotice(null);
  }, [reversal]);
  return { reversal, notice, dismiss };
}

export function OrderQueueProvider({ children }: { children: ReactNode }) {
  const broker = useRealtimeBroker();
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const { staff, operatorToken } = useAuth();
  const [queue] = useState(() => createPageQueue(broker));
  const state = useSyncExternalStore(queue.subscribe, queue.getState);
  const storeId = isUuid(resolvedStoreId) ? resolvedStoreId : isUuid(staff?.storeId) ? staff.storeId : null;
  const staffId = staff?.id ?? null;

  useEffect(() => {
    queue.setContext({ storeId, deviceOrderToken, operatorToken, deviceId: getPosDeviceId(), staffId });
  }, [queue, storeId, deviceOrderToken, operatorToken, staffId]);
  useEffect(() => () => queue.stop(), [queue]);

  const pager = usePagerInput(queue, storeId, broker);
  const refunds = useRefundReversal(queue, {
    storeId,
    deviceOrderToken,
    operatorToken,
    deviceId: getPosDeviceId(),
    staffId,
    staffName: staff?.name ?? '',
  });

  const value = useMemo<OrderQueueValue>(
    () => ({
      openPagerDialog: pager.open,
      ...state,
      storeId,
      updateStatus: queue.updateStatus,
      addCounterOrder: queue.addCounterOrder,
      pickupOrder: queue.pickupOrder,
      getOrdersByStatus: queue.getOrdersByStatus,
      recallOrderReady: queue.recallOrderReady,
      setQueueChannels: queue.setQueueChannels,
      refreshOrders: queue.refreshOrders,
      setAutoAcceptAppOrders: queue.setAutoAcceptAppOrders,
      setAutoAcceptEstimatedMinutes: queue.setAutoAcceptEstimatedMinutes,
      dismissNewOrderNotification: queue.dismissNewOrderNotification,
      initializeNotificationAudio: () => unlockNotificationAudio(),
      refundRecoveryNotice: refunds.notice,
      dismissRefundRecoveryNotice: refunds.dismiss,
      refundOrder: (orderId, request) => queue.guardReversal(orderId, () => refunds.reversal.refundOrder(orderId, request)),
    }),
    [state, storeId, queue, pager.open, refunds.notice, refunds.dismiss, refunds.reversal],
  );
  return (
    <OrderQueueContext.Provider value={value}>
      {children}
      {pager.dialog}
    </OrderQueueContext.Provider>
  );
}

async function readPagerFlag(storeId: string): Promise<boolean | null> {
  if (typeof navigator !== 'undefined' && navigator.onLine === false) return null;
  try {
    const { data, error } = await supabase.from('stores').select('kiosk_pager_enabled').eq('id', storeId).maybeSingle();
    if (error || !data) return null;
    const on = (data as { kiosk_pager_enabled?: unknown }).kiosk_pager_enabled === true;
    cachePagerFlag(storeId, on);
    return on;
  } catch {
    return null;
  }
}

interface PagerRequest {
  pending: PendingPagerInput;
  answer(number: number | null): void;
}

/** The pending pager input of the store and its dialog, shown while a staff member may save it. */
function usePagerInput(queue: OrderQueue, storeId: string | null, broker: ReturnType<typeof useRealtimeBroker>) {
  const { staff, operatorToken, operatorExpiresAt } = useAuth();
  const { deviceOrderToken } = useStoreConnection();
  const [request, setRequest] = useState<PagerRequest | null>(null);
  const [flagOn, setFlagOn] = useState(false);
  const staffId = staff?.id ?? null;

  // The flag is read again for every staff member and operator session.
  useEffect(() => {
    setFlagOn(false);
    if (!storeId || !staffId) return;
    let live = true;
    void readPagerFlag(storeId).then((on) => live && setFlagOn(on === true));
    return () => {
      live = false;
    };
  }, [storeId, staffId, operatorToken]);

  // A paid order whose number was never entered is asked for again after a restart.
  useEffect(() => {
    if (!storeId) return;
    const pending = readPendingPagerInput(storeId);
    if (pending) setRequest((current) => current ?? { pending, answer: () => undefined });
  }, [storeId]);

  // Another POS completing an order's dialog without a number ends the waits for it here.
  useEffect(
    () =>
      broker.onBroadcast('pager-input-completed', (message) => {
        const payload = message.payload;
        if (!isPlainObject(payload) || payload.storeId !== storeId || payload.skipped !== true) return;
        if (typeof payload.orderId === 'string' && payload.orderId) markNoPagerNumber(payload.orderId);
      }),
    [broker, storeId],
  );

  const open = useCallback(
    (orderId: string, orderNumber: string, offline: boolean) =>
      new Promise<number | null>((answer) => {
        if (!storeId) return answer(null);
        const pending: PendingPagerInput = { storeId, orderId, orderNumber, offline };
        storePendingPagerInput(pending);
        setRequest({ pending, answer });
      }),
    [storeId],
  );

  const finish = useCallback(
    (number: number | null) => {
      if (!request) return;
      const { pending } = request;
      if (number === null) {
        markNoPagerNumber(pending.orderId);
        if (pending.offline) markNoPagerNumber(pending.orderNumber);
        if (pending.storeId === storeId) broker.sendBroadcast('pager-input-completed', { storeId: pending.storeId, orderId: pending.orderId, skipped: true }).catch(() => undefined);
      } else {
        learnPagerNumber(pending.orderId, number);
        if (pending.offline) learnPagerNumber(pending.orderNumber, number);
        queue.applyPagerNumber(pending.orderId, number);
      }
      removePendingPagerInput(pending.storeId);
      setRequest(null);
      request.answer(number);
    },
    [request, storeId, broker, queue],
  );

  const expiresAt = operatorExpiresAt ? Date.parse(operatorExpiresAt) : NaN;
  const shown = request !== null && staffId !== null && operatorToken !== null && expiresAt > Date.now() && flagOn;
  const dialog = shown ? (
    <PagerDialog
      key={request.pending.orderId}
      pending={request.pending}
      save={(number) =>
        savePagerNumber(request.pending, number, {
          storeId,
          staffId,
          operatorToken,
          operatorExpiresAt,
          deviceOrderToken,
          deviceId: getPosDeviceId(),
          readPagerFlag,
          rpc: async (name, args) => {
            const { data, error } = await supabase.rpc(name, args);
            return { data, error };
          },
          setOfflinePagerNumber,
        })
      }
      onComplete={finish}
    />
  ) : null;
  return { open, dialog };
}

export function useOrderQueue(): OrderQueueValue {
  const value = useContext(OrderQueueContext);
  if (!value) throw new Error('useOrderQueue must be used within OrderQueueProvider');
  return value;
}
