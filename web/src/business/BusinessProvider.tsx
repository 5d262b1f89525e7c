// The store's business day as this POS sees it, for every screen behind the
// login: whether the day is open, today's running figures (and whether they
// have been read yet), the open day's drawer as the close will count it, the
// float counted at opening, the open and close calls, the app-order switch,
// the heartbeat that keeps an open day alive on the server and the periodic
// report of card payments still waiting for recovery (with the stranded
// reversals it asks for).
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { isOperatorTokenValid } from '../auth/operatorProof';
import { recoverPosAuthSession, supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { errorCode, errorText } from '../db/errors';
import { listPaymentRecoveryCandidates, pruneRecoveryArchive } from '../journals/recoveryArchive';
import { useRealtimeBroker } from '../realtime/RealtimeBrokerProvider';
import { kstDateKey } from '../rules/kstDates';
import { isUuid } from '../rules/ids';
import { isPlainObject } from '../rules/values';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { useStaffOperations, type StaffOperations } from '../management/staffOperations';
import {
  closingData,
  dayFailureText,
  DEVICE_PROOF_TEXT,
  EXPIRED_OPERATOR_TEXT,
  SUMMARY_FAILED_TEXT,
  summaryAfterClose,
  summaryErrorText,
  summaryWithSettlement,
} from './businessRules';
import { expectedCashOf, readOpenDayDrawer, UNREAD_DRAWER, type DrawerReading } from './dayDrawer';
import { readDailySettlements, type SettlementRpc } from './settlement';
import { emptyTodaySummary, type BusinessStatus, type TodaySummary } from './staffSwitch';
import { reverseStrandedApprovals } from './strandedReversal';

export const HEARTBEAT_MS = 30_000;
export const SUMMARY_REFRESH_MS = 30_000;
export const RECOVERY_REPORT_MS = 60_000;

export interface BusinessResult {
  success: boolean;
  error?: string;
}

/** The end of a read of today's figures: read, or the text of why not. */
export type SummaryRead = { read: true } | { read: false; error: string };

export interface BusinessValue extends StaffOperations {
  status: BusinessStatus;
  isStatusLoading: boolean;
  todaySummary: TodaySummary;
  /** Whether today's figures were read since the store or the business date changed (or the day opened). */
  summaryRead: boolean;
  summaryError: string | null;
  /** The open day's drawer as last read with today's figures. */
  drawer: DrawerReading;
  closeReason: string | null;
  shouldShowAutoCloseNotice: boolean;
  dismissAutoCloseNotice(): void;
  acceptsAppOrders: boolean;
  toggleAcceptsAppOrders(enabled: boolean): Promise<BusinessResult>;
  openBusiness(openingCash: number, actingStaffId?: string): Promise<BusinessResult>;
  closeBusiness(actingStaffId?: string, countedCash?: number): Promise<BusinessResult & { summary?: TodaySummary }>;
  /** Reads today's figures and the open day's drawer again. */
  refreshSummary(): Promise<SummaryRead>;
}

const BusinessContext = createContext<BusinessValue | null>(null);

const rpc: SettlementRpc = (name, args) => supabase.rpc(name, args) as unknown as ReturnType<SettlementRpc>;
const answerOf = (data: unknown) => (isPlainObject(data) ? data : {});
const textOf = (value: unknown) => (typeof value === 'string' ? value : '');

export function BusinessProvider({ children }: { children: ReactNode }) {
  const broker = useRealtimeBroker();
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const { staff, operatorToken, operatorExpiresAt } = useAuth();
  const storeId = isUuid(resolvedStoreId) ? resolvedStoreId : null;
  const staffId = staff?.id ?? null;

  const staffOperations = useStaffOperations();
  const [status, setStatus] = useState<BusinessStatus>('closed');
  const [isStatusLoading, setStatusLoading] = useState(true);
  const [todaySummary, setTodaySummary] = useState<TodaySummary>(() => emptyTodaySummary());
  const [summaryRead, setSummaryRead] = useState(false);
  const [summaryError, setSummaryError] = useState<string | null>(null);
  const [drawer, setDrawer] = useState<DrawerReading>(UNREAD_DRAWER);
  const [closeReason, setCloseReason] = useState<string | null>(null);
  const [noticeDismissed, setNoticeDismissed] = useState(false);
  const [acceptsAppOrders, setAcceptsAppOrders] = useState(true);
  const summaryRef = useRef(todaySummary);
  summaryRef.current = todaySummary;
  const drawerRef = useRef(drawer);
  drawerRef.current = drawer;
  // Reads begun before the store, the business date or the day changed answer nothing of theirs.
  const readGeneration = useRef(0);
  const acceptsRef = useRef(acceptsAppOrders);
  acceptsRef.current = acceptsAppOrders;

  const readDayStatus = useCallback(async () => {
    if (!storeId) return;
    setStatusLoading(true);
    try {
      const today = kstDateKey();
      const { data, error } = await supabase.rpc('pos_get_daily_summary', {
        p_store_id: storeId,
        p_date: today,
        p_device_type: 'pos',
        p_device_order_token: deviceOrderToken,
        p_operator_token: operatorToken,
        p_device_id: getPosDeviceId(),
        p_staff_id: staffId,
      });
      const answer = answerOf(data);
      if (error) {
        console.warn('[BusinessContext] daily summary RPC error:', error.message);
        setStatus('closed');
      } else if (answer.success !== true) {
        console.warn('[BusinessContext] daily summary proof rejected:', answer.error);
        setStatus('closed');
      } else if (!answer.found || !isPlainObject(answer.summary)) {
        setStatus('closed');
        setCloseReason(null);
      } else {
        const summary = answer.summary;
        const closedAt = textOf(summary.closed_at) || null;
        setStatus(closedAt ? 'closed' : 'open');
        setCloseReason(closedAt ? textOf(summary.close_reason) || null : null);
        if (summary.close_reason === 'auto_stale') setNoticeDismissed(false);
        // The open day keeps its own date after midnight: a day is the day
        // that was opened, until it is closed.
        const businessDate = typeof summary.business_date === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(summary.business_date)
          ? summary.business_date
          : today;
        setTodaySummary((current) => ({
          ...current,
          date: businessDate,
          openedAt: textOf(summary.opened_at) || null,
          closedAt,
          openingCash: Number(summary.open_cash) || 0,
        }));
      }
    } catch (failure) {
      console.warn('[BusinessContext] daily summary RPC error:', failure);
      setStatus('closed');
    } finally {
      setStatusLoading(false);
    }
  }, [storeId, deviceOrderToken, operatorToken, staffId]);

  useEffect(() => {
    void readDayStatus();
  }, [readDayStatus]);

  const businessDate = todaySummary.date;
  // Figures of another store or date are not these: none is shown until they are read.
  useEffect(() => {
    readGeneration.current += 1;
    setSummaryRead(false);
    setDrawer(UNREAD_DRAWER);
  }, [storeId, businessDate]);

  const refreshRef = useRef<() => Promise<SummaryRead>>(async () => ({ read: false, error: SUMMARY_FAILED_TEXT }));
  const refreshSummary = useCallback(async (): Promise<SummaryRead> => {
    if (!storeId || !staffId || !operatorToken) return { read: false, error: EXPIRED_OPERATOR_TEXT };
    if (!deviceOrderToken) return { read: false, error: DEVICE_PROOF_TEXT };
    const generation = readGeneration.current;
    // The figures of the business day on screen: after midnight an open day
    // keeps its own date.
    const today = businessDate;
    const credentials = { operatorToken, deviceId: getPosDeviceId(), staffId, deviceOrderToken };
    let read: SummaryRead;
    try {
      const readDays = () => readDailySettlements(rpc, storeId, today, today, credentials);
      let days;
      try {
        days = await readDays();
      } catch (failure) {
        // The reader wraps the call's error in its own text: an expired session shows through it.
        if (!/JWT.*expired/i.test(String(failure))) throw failure;
        await recoverPosAuthSession();
        days = await readDays();
      }
      const day = days.find((row) => row.saleDate === today);
      if (!day) throw new Error('당일 정산 롤업이 없습니다.');
      if (generation !== readGeneration.current) return refreshRef.current();
      setTodaySummary((current) => summaryWithSettlement(current, day.settlement));
      setSummaryError(null);
      setSummaryRead(true);
      read = { read: true };
    } catch (failure) {
      console.warn('[POS Business] refreshSummary error:', failure);
      const text = summaryErrorText(failure instanceof Error ? failure.message : String(failure));
      if (generation !== readGeneration.current) return refreshRef.current();
      setSummaryError(text);
      read = { read: false, error: text };
    }
    // The drawer after the figures (whose read recovers an expired session); a
    // drawer that cannot be read leaves the screens the estimate, marked.
    try {
      const open = await readOpenDayDrawer(rpc, storeId, credentials);
      if (generation === readGeneration.current) setDrawer({ state: 'read', drawer: open });
    } catch (failure) {
      console.warn('[POS Business] open day drawer read failed:', failure);
      if (generation === readGeneration.current) setDrawer({ state: 'failed', error: failure instanceof Error ? failure.message : String(failure) });
    }
    return read;
  }, [storeId, staffId, operatorToken, deviceOrderToken, businessDate]);
  refreshRef.current = refreshSummary;

  // Today's figures: at once, every 30 s and on every change of the store's orders.
  useEffect(() => {
    if (!storeId) return;
    void refreshSummary();
    const timer = setInterval(() => void refreshSummary(), SUMMARY_REFRESH_MS);
    const stop = broker.onPostgresChange({ table: 'orders', event: '*', filter: `store_id=eq.${storeId}` }, () => void refreshSummary());
    return () => {
      clearInterval(timer);
      stop();
    };
  }, [broker, storeId, refreshSummary]);

  // The heartbeat keeps an open day alive; a day the server closed is read again.
  useEffect(() => {
    if (status !== 'open' || !storeId || !staffId || !operatorToken || !deviceOrderToken) return;
    let stopped = false;
    const beat = async () => {
      try {
        const { data } = await supabase.rpc('pos_heartbeat', {
          p_store_id: storeId,
          p_device_order_token: deviceOrderToken,
          p_operator_token: operatorToken,
          p_device_id: getPosDeviceId(),
          p_staff_id: staffId,
        });
        const answer = answerOf(data);
        if (!stopped && answer.success === false && answer.error === 'store_is_closed') void readDayStatus();
      } catch {
        // A missed heartbeat is tried again on the next tick.
      }
    };
    void beat();
    const timer = setInterval(() => void beat(), HEARTBEAT_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [status, storeId, staffId, operatorToken, deviceOrderToken, readDayStatus]);

  // Payment operations still open on this POS, reported whatever the day's status.
  useEffect(() => {
    if (!storeId || !deviceOrderToken) return;
    let stopped = false;
    const report = async () => {
      try {
        const items = (await listPaymentRecoveryCandidates()).filter((item) => !item.storeId || item.storeId === storeId);
        const { data, error } = await supabase.rpc('pos_report_payment_recovery_pending', {
          p_store_id: storeId,
          p_device_order_token: deviceOrderToken,
          p_device_id: getPosDeviceId(),
          p_items: items.map((item) => ({
            operation_id: item.operationId,
            operation_kind: item.operationKind,
            client_order_id: item.clientOrderId ?? null,
            method: item.method,
            amount: item.amount,
            dispatched_at: item.dispatchedAt,
            wal_state: item.state,
            wal_reason: item.reason ?? null,
            approval_no: item.approvalNo ?? null,
            transaction_id: item.transactionId ?? null,
            transaction_date: item.transactionDate ?? null,
            source: item.source,
          })),
        });
        if (stopped || error) return;
        const answer = answerOf(data);
        const ids = (value: unknown) => (Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : []);
        const settled = ids(answer.settled_operation_ids);
        const reversals = ids(answer.reversal_operation_ids);
        if (settled.length > 0) await pruneRecoveryArchive(settled);
        if (reversals.length > 0 && !stopped) {
          await reverseStrandedApprovals({ rpc: (name, args) => supabase.rpc(name, args), storeId, deviceOrderToken, deviceId: getPosDeviceId() }, reversals);
        }
      } catch {
        // The next report carries the same items.
      }
    };
    void report();
    const timer = setInterval(() => void report(), RECOVERY_REPORT_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [storeId, deviceOrderToken]);

  // The store's app-order acceptance, read once and followed through realtime.
  useEffect(() => {
    if (!storeId) return;
    let live = true;
    void (async () => {
      const { data, error } = await supabase.from('stores').select('accepts_app_orders').eq('id', storeId).maybeSingle();
      if (!live) return;
      if (error) {
        console.warn('[BusinessContext] accepts_app_orders load error:', error);
        return;
      }
      setAcceptsAppOrders((data as { accepts_app_orders?: unknown } | null)?.accepts_app_orders !== false);
    })().catch(() => undefined);
    const stop = broker.onPostgresChange({ table: 'stores', event: 'UPDATE', filter: `id=eq.${storeId}` }, (change) => {
      if (typeof change.new.accepts_app_orders === 'boolean') setAcceptsAppOrders(change.new.accepts_app_orders);
    });
    return () => {
      live = false;
      stop();
    };
  }, [broker, storeId]);

  const operatorValid = () => isOperatorTokenValid(operatorToken, operatorExpiresAt, Date.now());

  /** The refusal before an open or close, or null when the call may go out. */
  const guard = (actingStaffId?: string): string | null => {
    const acting = actingStaffId ?? staffId;
    if (!storeId || !acting || acting !== staffId) return EXPIRED_OPERATOR_TEXT;
    if (!deviceOrderToken) return DEVICE_PROOF_TEXT;
    if (!operatorValid()) return EXPIRED_OPERATOR_TEXT;
    return null;
  };

  const openBusiness = async (openingCash: number, actingStaffId?: string): Promise<BusinessResult> => {
    const refused = guard(actingStaffId);
    if (refused) return { success: false, error: refused };
    try {
      const { data, error } = await supabase.rpc('pos_daily_open', {
        p_store_id: storeId,
        p_staff_id: staffId,
        p_opening_cash: openingCash,
        p_device_order_token: deviceOrderToken,
        p_operator_token: operatorToken,
        p_device_id: getPosDeviceId(),
      });
      if (error) return { success: false, error: dayFailureText(errorText(error), errorCode(error), operatorValid()) };
      const answer = answerOf(data);
      if (answer.success === true) {
        setStatus('open');
        setCloseReason(null);
        setNoticeDismissed(false);
        // The new day's figures and drawer are read before any screen shows them.
        readGeneration.current += 1;
        setSummaryRead(false);
        setDrawer(UNREAD_DRAWER);
        const openedDate = textOf(answer.business_date);
        setTodaySummary((current) => ({
          ...current,
          drawerExpectedCash: undefined,
          drawerCashDiff: undefined,
          salesDateExpectedCash: undefined,
          date: /^\d{4}-\d{2}-\d{2}$/.test(openedDate) ? openedDate : kstDateKey(),
          openedAt: new Date().toISOString(),
          closedAt: null,
          openingCash,
          totalSales: 0,
          totalOrders: 0,
          cashSales: 0,
          cardSales: 0,
          easySales: 0,
          refundAmount: 0,
          refundCount: 0,
          cashRefund: 0,
          cardRefund: 0,
          easyRefund: 0,
          avgOrderAmount: 0,
          topItems: [],
          hourlySales: [],
        }));
        void refreshRef.current();
        return { success: true };
      }
      if (textOf(answer.error).includes('이미 영업')) {
        setStatus('open');
        return { success: true };
      }
      return { success: false, error: dayFailureText(textOf(answer.error) || '영업 개시 실패', textOf(answer.code), operatorValid()) };
    } catch (failure) {
      return { success: false, error: failure instanceof Error ? failure.message : String(failure) };
    }
  };

  const closeBusiness = async (actingStaffId?: string, countedCash?: number): Promise<BusinessResult & { summary?: TodaySummary }> => {
    const refused = guard(actingStaffId);
    if (refused) return { success: false, error: refused };
    try {
      const { data, error } = await supabase.rpc('pos_daily_close', {
        p_store_id: storeId,
        p_staff_id: staffId,
        p_closing_data: closingData(expectedCashOf(summaryRef.current, drawerRef.current).amount, countedCash),
        p_device_order_token: deviceOrderToken,
        p_operator_token: operatorToken,
        p_device_id: getPosDeviceId(),
      });
      if (error) return { success: false, error: dayFailureText(errorText(error), errorCode(error), operatorValid()) };
      const answer = answerOf(data);
      if (answer.success !== true) {
        return { success: false, error: dayFailureText(textOf(answer.error) || '마감 실패', textOf(answer.code), operatorValid()) };
      }
      const summary = summaryAfterClose(summaryRef.current, answer.summary, Date.now());
      setStatus('closed');
      setCloseReason(answer.already_closed === true && textOf(answer.close_reason) ? textOf(answer.close_reason) : 'manual');
      setNoticeDismissed(false);
      setTodaySummary(summary);
      setSummaryRead(true);
      setDrawer({ state: 'read', drawer: null });
      return { success: true, summary };
    } catch (failure) {
      return { success: false, error: failure instanceof Error ? failure.message : String(failure) };
    }
  };

  const toggleAcceptsAppOrders = async (enabled: boolean): Promise<BusinessResult> => {
    if (!storeId || !staffId || !operatorToken || !deviceOrderToken) {
      return { success: false, error: '현재 직원 인증과 페어링된 POS 연결이 필요합니다.' };
    }
    const previous = acceptsRef.current;
    setAcceptsAppOrders(enabled);
    try {
      const { data, error } = await supabase.rpc('pos_toggle_store_app_orders', {
        p_store_id: storeId,
        p_enabled: enabled,
        p_device_order_token: deviceOrderToken,
        p_operator_token: operatorToken,
        p_device_id: getPosDeviceId(),
        p_staff_id: staffId,
      });
      if (error) {
        setAcceptsAppOrders(previous);
        return { success: false, error: errorText(error) };
      }
      const answer = answerOf(data);
      if (answer.success !== true) {
        setAcceptsAppOrders(previous);
        return { success: false, error: textOf(answer.error) || '앱 주문 설정 변경 실패' };
      }
      if (typeof answer.accepts_app_orders === 'boolean') setAcceptsAppOrders(answer.accepts_app_orders);
      return { success: true };
    } catch (failure) {
      setAcceptsAppOrders(previous);
      return { success: false, error: failure instanceof Error ? failure.message : String(failure) };
    }
  };

  const handlers = useRef({ openBusiness, closeBusiness, toggleAcceptsAppOrders });
  handlers.current = { openBusiness, closeBusiness, toggleAcceptsAppOrders };
  const stable = useMemo(
    () => ({
      openBusiness: (cash: number, acting?: string) => handlers.current.openBusiness(cash, acting),
      closeBusiness: (acting?: string, counted?: number) => handlers.current.closeBusiness(acting, counted),
      toggleAcceptsAppOrders: (enabled: boolean) => handlers.current.toggleAcceptsAppOrders(enabled),
      dismissAutoCloseNotice: () => setNoticeDismissed(true),
    }),
    [],
  );

  const value = useMemo<BusinessValue>(
    () => ({
      status,
      isStatusLoading,
      todaySummary,
      summaryRead,
      summaryError,
      drawer,
      closeReason,
      shouldShowAutoCloseNotice: status === 'closed' && closeReason === 'auto_stale' && !noticeDismissed,
      acceptsAppOrders,
      refreshSummary,
      ...stable,
      ...staffOperations,
    }),
    [status, isStatusLoading, todaySummary, summaryRead, summaryError, drawer, closeReason, noticeDismissed, acceptsAppOrders, refreshSummary, stable, staffOperations],
  );
  return <BusinessContext.Provider value={value}>{children}</BusinessContext.Provider>;
}

export function useBusiness(): BusinessValue {
  const value = useContext(BusinessContext);
  if (!value) throw new Error('useBusiness must be used within BusinessProvider');
  return value;
}
