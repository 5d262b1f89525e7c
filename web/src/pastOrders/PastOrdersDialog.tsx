// "지난 주문 내역": the finished orders and the prepaid charges of a period,
// searchable, with what a counter needs after the fact: reprints, a refund,
// putting an order back into the ready column, refund receipt reprints, and
// the prepaid charge receipt and cancellation.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { mayRefund } from '../auth/staff';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { isDesktopShell } from '../native/bridge';
import { useOrderQueue } from '../orders/OrderQueueProvider';
import { maskedOrderPhone } from '../orders/queueOrder';
import {
  firstOf,
  koreanDateTimeWithWeekday,
  orderPaymentLabel,
  postpayClaimLines,
  readOrderReceiptSnapshot,
  usedStampCoupon,
} from '../orders/receiptSnapshot';
import { enqueueReceipt } from '../printing/printQueue';
import { receiptDisplayOverrides } from '../printing/receiptDisplay';
import { queueRefundReceipt } from '../refunds/refundReceipt';
import { vatSplit } from '../prepaid/chargeRules';
import { chargeCountsAsSales, prepaidSalesStart } from '../prepaid/salesStart';
import { refundReasonLabel } from '../refunds/refundOrders';
import { kstDateKey, shiftMonthKey } from '../rules/kstDates';
import { withStampCustomerLine } from '../rules/stampLine';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { ReasonDialog } from '../queue/ReasonDialog';
import { receiptContextOf, receiptStoreFields, type ReceiptContext } from '../orders/receiptContext';
import { printRefundReceiptOf, receiptReprintData, refundReceiptNotice, reprintPrepaidLines } from '../queue/reprints';
import type { RefundAnswer } from '../queue/seams';
import {
  chargeMatches,
  orderMatches,
  pastChargeActions,
  pastOrderPlace,
  PERIOD_LABELS,
  pastTimeText,
  pastWindow,
  prepaidMethodLabel,
  refundEventLines,
  refundEventNumber,
  refundEventsOf,
  revertFailureText,
  STATUS_LABELS,
  type PastOrder,
  type PastPeriod,
  type PrepaidCharge,
  type RefundEvent,
} from './pastOrderRules';
import { fetchPastOrders, fetchPrepaidCharges, type Rpc } from './pastOrdersCalls';
import type { ActionMessage } from '../prepaid/usePrepaidChargeActions';
import '../salesReport/reportDialog.css';

export type PastOrdersDialogProps = { open: boolean; onClose(): void } & ReturnType<typeof pastChargeActions>;

interface Banner {
  type: 'success' | 'error';
  message: string;
}

const CHANNEL_ICONS: Record<string, string> = { app: '📱', kiosk: '🖥', pos: '💳', table: '🌐' };
const won = (value: number) => `${value.toLocaleString('en-US')}원`;
const rpc: Rpc = (name, args) => supabase.rpc(name, args);
const messageOf = (failure: unknown, fallback: string) =>
  failure instanceof Error && failure.message ? failure.message : typeof (failure as { message?: unknown })?.message === 'string' ? (failure as { message: string }).message : fallback;

export function PastOrdersDialog({ open, onClose, cancelCharge, reprintChargeRefund }: PastOrdersDialogProps) {
  const auth = useAuth();
  const queue = useOrderQueue();
  const { resolvedStoreId, connection, deviceOrderToken } = useStoreConnection();
  const storeId = resolvedStoreId ?? connection?.storeId ?? null;
  const [period, setPeriod] = useState<PastPeriod>('week');
  const [month, setMonth] = useState(() => kstDateKey().slice(0, 7));
  const [customStart, setCustomStart] = useState('');
  const [customEnd, setCustomEnd] = useState('');
  const [search, setSearch] = useState('');
  const [orders, setOrders] = useState<PastOrder[]>([]);
  const [charges, setCharges] = useState<PrepaidCharge[]>([]);
  const [loading, setLoading] = useState(false);
  const [banner, setBanner] = useState<Banner | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [refunding, setRefunding] = useState<PastOrder | null>(null);
  const [chooser, setChooser] = useState<{ past: PastOrder; events: RefundEvent[] } | null>(null);
  const latest = useRef(0);

  const staff = auth.staff;
  const refundAllowed = mayRefund(staff);
  const credentials = useCallback(
    () => ({ p_device_order_token: deviceOrderToken, p_operator_token: auth.operatorToken, p_device_id: getPosDeviceId(), p_staff_id: staff?.id ?? null }),
    [deviceOrderToken, auth.operatorToken, staff?.id],
  );
  const context = (): ReceiptContext => receiptContextOf(auth, staff?.name ?? '');

  const load = useCallback(async () => {
    if (!storeId) return setBanner({ type: 'error', message: '연결된 매장 정보가 없습니다.' });
    const mine = ++latest.current;
    const window = pastWindow({ period, month, customStart, customEnd });
    setLoading(true);
    try {
      const found = await fetchPastOrders(rpc, storeId, credentials(), window);
      if (mine !== latest.current) return;
      setOrders(found);
      try {
        const read = await fetchPrepaidCharges(rpc, storeId, credentials(), window);
        if (mine === latest.current) setCharges(read);
      } catch (failure) {
        console.warn('[POS Queue] fetch prepaid history error:', failure instanceof Error ? failure.name : typeof failure, messageOf(failure, ''));
        if (mine !== latest.current) return;
        setCharges([]);
        setBanner({ type: 'error', message: '지난 주문은 불러왔지만 선입금 충전 내역 조회에 실패했습니다.' });
      }
    } catch (failure) {
      console.error('[POS Queue] fetchPastOrders error:', messageOf(failure, ''));
      if (mine !== latest.current) return;
      setOrders([]);
      setCharges([]);
      setBanner({ type: 'error', message: '지난 주문 조회에 실패했습니다.' });
    } finally {
      if (mine === latest.current) setLoading(false);
    }
  }, [storeId, period, month, customStart, customEnd, credentials]);

  useEffect(() => {
    if (open) void load();
  }, [open, load]);

  const shownOrders = useMemo(() => orders.filter((past) => orderMatches(past, search)), [orders, search]);
  const shownCharges = useMemo(() => charges.filter((charge) => chargeMatches(charge, search)), [charges, search]);
  if (!open) return null;

  const run = async (key: string, action: () => Promise<void>) => {
    setBusy(key);
    try {
      await action();
    } finally {
      setBusy(null);
    }
  };

  /** The order's snapshot, else the server's (kept in the list). */
  const snapshotOf = async (past: PastOrder) => {
    if (past.order.receiptSnapshot) return past.order.receiptSnapshot;
    try {
      const { data, error } = await rpc('pos_get_order_receipt_snapshot', { p_store_id: storeId, p_order_id: past.id, ...credentials() });
      if (error) throw error;
      const snapshot = readOrderReceiptSnapshot(firstOf(data));
      if (snapshot) setOrders((list) => list.map((entry) => (entry.id === past.id ? { ...entry, order: { ...entry.order, receiptSnapshot: snapshot } } : entry)));
      return snapshot;
    } catch (failure) {
      console.warn('[POS Queue] immutable past receipt fetch failed', past.id, failure instanceof Error ? failure.name : typeof failure);
      return null;
    }
  };

  const reprint = (past: PastOrder, override: 'hideNames' | 'totalOnly' | null) =>
    run(`receipt:${past.id}`, async () => {
      if (!isDesktopShell()) return setBanner({ type: 'error', message: '브라우저 환경에서는 영수증 재발행을 사용할 수 없습니다.' });
      try {
        const snapshot = await snapshotOf(past);
        const prepaidLines = await reprintPrepaidLines(snapshot, past.order.payment, past.id, rpc as never, { p_store_id: storeId, ...credentials() });
        const built = receiptReprintData(past.order, snapshot, past.order.payment, context(), prepaidLines);
        if (!built) return setBanner({ type: 'error', message: `주문 ${past.orderNumber}의 서버 영수증 원본을 확인하지 못해 재발행을 중단했습니다.` });
        const lines = Array.isArray(built.payment_details) ? (built.payment_details as string[]) : null;
        const receipt = lines && past.userPhone ? { ...built, payment_details: withStampCustomerLine(lines, past.userPhone) } : built;
        const printed = await enqueueReceipt(receipt, { displayOverrides: receiptDisplayOverrides(override) });
        setBanner(
          printed
            ? { type: 'success', message: `주문 ${past.orderNumber} 영수증을 재발행했습니다.` }
            : { type: 'error', message: `주문 ${past.orderNumber} 영수증 재발행에 실패했습니다.` },
        );
      } catch (failure) {
        setBanner({ type: 'error', message: messageOf(failure, '영수증 재발행 중 오류가 발생했습니다.') });
      }
    });

  const revert = (past: PastOrder) =>
    run(`revert:${past.id}`, async () => {
      if (!window.confirm(`주문 ${past.orderNumber}을(를) 완료 목록으로 되돌릴까요?`)) return;
      try {
        const conflict = await rpc('pos_has_active_order_number_conflict', {
          p_store_id: storeId, p_order_number: past.orderNumber, p_exclude_order_id: past.id, ...credentials(),
        });
        if (conflict.error) throw conflict.error;
        if (conflict.data === true) {
          return setBanner({ type: 'error', message: `현재 대기열에 같은 주문번호 ${past.orderNumber}가 있어 복원할 수 없습니다. 해당 주문을 먼저 완료해 주세요.` });
        }
        const { data, error } = await rpc('pos_update_order_status', {
          p_store_id: storeId, p_order_id: past.id, p_order_number: null, p_status: 'ready', p_estimated_time: 0, ...credentials(),
        });
        if (error) throw error;
        const answer = (data ?? {}) as { success?: boolean; error?: string };
        if (!answer.success) throw new Error(answer.error || '되돌리기에 실패했습니다.');
        await queue.refreshOrders();
        setOrders((list) => list.filter((entry) => entry.id !== past.id));
        setBanner({ type: 'success', message: `주문 ${past.orderNumber}을(를) 완료 목록으로 되돌렸습니다.` });
      } catch (failure) {
        console.warn('[POS Queue] revert error:', failure);
        setBanner({ type: 'error', message: revertFailureText(messageOf(failure, '')) });
      }
    });

  const reprintRefundEvent = async (past: PastOrder, event: RefundEvent) => {
    if (event.requiresManualReconciliation) {
      return setBanner({ type: 'error', message: '과거 할인 환불금액의 대사가 완료되지 않아 영수증을 재출력할 수 없습니다. 관리자 대사 후 다시 시도해 주세요.' });
    }
    if (!isDesktopShell()) return setBanner({ type: 'error', message: '브라우저 환경에서는 환불 영수증 재출력을 사용할 수 없습니다.' });
    try {
      const snapshot = await snapshotOf(past);
      const receipt = queueRefundReceipt(past.order, snapshot, {
        refundedAt: new Date(event.refundedAt),
        items: event.items.map((item) => ({ name: item.name, quantity: item.quantity, amount: item.amount })),
        amount: event.amount,
        full: event.isFull,
        refundApprovalNo: event.refundApprovalNo ?? undefined,
        refundTransactionId: event.refundTransactionId ?? undefined,
        refundTransactionDate: event.refundTransactionDate ?? undefined,
        reasonLabel: refundReasonLabel(event.reason),
        memo: event.reasonMemo ?? undefined,
        reprint: true,
        extraLines: refundEventLines(event),
        memberPhone: past.userPhone,
      }, context());
      const printed = await enqueueReceipt(receipt);
      setBanner(
        printed
          ? { type: 'success', message: `주문 ${past.orderNumber} 환불 영수증을 재출력했습니다.` }
          : { type: 'error', message: `주문 ${past.orderNumber} 환불 영수증 출력에 실패했습니다.` },
      );
    } catch (failure) {
      setBanner({ type: 'error', message: messageOf(failure, '환불 영수증 재출력 중 오류가 발생했습니다.') });
    }
  };

  const refundReceipts = (past: PastOrder) =>
    run(`refunds:${past.id}`, async () => {
      if (!refundAllowed) return setBanner({ type: 'error', message: '환불 영수증 재출력 권한이 없습니다.' });
      if (!deviceOrderToken || !auth.operatorToken) return setBanner({ type: 'error', message: '환불 이력을 조회할 수 있는 단말 인증이 없습니다.' });
      let events: RefundEvent[];
      try {
        const { data, error } = await rpc('pos_list_order_refund_receipts', { p_store_id: storeId, p_order_id: past.id, ...credentials() });
        if (error) throw error;
        events = refundEventsOf(data);
      } catch (failure) {
        return setBanner({ type: 'error', message: messageOf(failure, '환불 이력을 조회하지 못했습니다.') });
      }
      if (events.length === 0) return setBanner({ type: 'error', message: '이 주문의 환불 영수증 이력을 찾지 못했습니다.' });
      if (events.length === 1) return reprintRefundEvent(past, events[0]!);
      setChooser({ past, events });
    });

  const reprintCharge = (charge: PrepaidCharge) =>
    run(`charge:${charge.id}`, async () => {
      if (!isDesktopShell()) return setBanner({ type: 'error', message: '브라우저 환경에서는 영수증 재발행을 사용할 수 없습니다.' });
      try {
        const countsAsSales = chargeCountsAsSales(charge.createdAt, await prepaidSalesStart(rpc));
        const printed = await enqueueReceipt(chargeReceipt(charge, countsAsSales, context()));
        setBanner(
          printed
            ? { type: 'success', message: `${charge.userName ?? charge.userPhone ?? '선불 충전'} 영수증을 재발행했습니다.` }
            : { type: 'error', message: '선불 충전 영수증 재발행에 실패했습니다.' },
        );
      } catch (failure) {
        setBanner({ type: 'error', message: messageOf(failure, '선불 충전 영수증 재발행 중 오류가 발생했습니다.') });
      }
    });

  const bannerOf = (message: ActionMessage): Banner => ({ type: message.isError ? 'error' : 'success', message: message.text });

  const cancel = (charge: PrepaidCharge) =>
    run(`cancel:${charge.id}`, async () => {
      if (charge.reversesTransactionId) return;
      const outcome = await cancelCharge(charge, 'POS 지난주문에서 선불 충전 취소');
      if (!outcome) return;
      setBanner(bannerOf(outcome.message));
      const result = outcome.result;
      if (!result) return;
      setCharges((list) =>
        list.map((entry) =>
          entry.id === charge.id
            ? { ...entry, reversesTransactionId: result.reversalTransactionId ?? charge.id, refundedAt: result.refundedAt, balanceAfterRefund: result.balanceAfterRefund }
            : entry,
        ),
      );
      void load();
    });

  const reprintReversal = (charge: PrepaidCharge) =>
    run(`reversal:${charge.id}`, async () => {
      setBanner(bannerOf(await reprintChargeRefund(charge)));
    });

  const refunded = (past: PastOrder, result: RefundAnswer) => {
    if (result.alreadyRefunded || !isDesktopShell()) return;
    // The past order's own phone names the member; the re-reads need the store.
    void printRefundReceiptOf(past.order, result, rpc as never, { p_store_id: storeId, ...credentials() }, context(), past.userPhone).then((outcome) => {
      const notice = refundReceiptNotice(outcome, 'refund');
      if (notice) setBanner({ type: 'error', message: notice });
    });
  };

  const total = orders.length + charges.length;
  const matches = shownOrders.length + shownCharges.length;
  const thisMonth = kstDateKey().slice(0, 7);

  return (
    <div className="report-backdrop" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div className="report-dialog" role="dialog" aria-label="지난 주문 내역" style={{ height: '94vh' }}>
        <header className="report-header">
          <h2>지난 주문 내역</h2>
          <button disabled={loading} onClick={() => void load()}>
            {loading ? '불러오는 중...' : '새로고침'}
          </button>
          <button aria-label="닫기" onClick={onClose}>
            ×
          </button>
        </header>
        <div className="report-toolbar">
          {(Object.keys(PERIOD_LABELS) as PastPeriod[]).map((choice) => (
            <button key={choice} className={period === choice ? 'active' : ''} onClick={() => setPeriod(choice)}>
              {PERIOD_LABELS[choice]}
            </button>
          ))}
          {period === 'month' && (
            <>
              <button aria-label="이전 달" onClick={() => setMonth(shiftMonthKey(month, -1))}>
                ◀
              </button>
              <span>
                {Number(month.slice(0, 4))}년 {Number(month.slice(5, 7))}월
              </span>
              <button aria-label="다음 달" disabled={month >= thisMonth} onClick={() => setMonth(shiftMonthKey(month, 1))}>
                ▶
              </button>
            </>
          )}
          {period === 'custom' && (
            <>
              <input type="date" aria-label="시작일" value={customStart} onChange={(event) => setCustomStart(event.target.value)} />
              <input type="date" aria-label="종료일" value={customEnd} onChange={(event) => setCustomEnd(event.target.value)} />
              <small>종료일 비우면 시작일 하루</small>
            </>
          )}
        </div>
        <div className="report-toolbar">
          <input
            aria-label="지난 주문 검색"
            placeholder="주문번호 / 승인번호 / 카드번호 / 금액 / 상품명 / 회원명 / 휴대폰"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            style={{ flex: 1 }}
          />
          {search && (
            <button aria-label="검색어 지우기" onClick={() => setSearch('')}>
              ×
            </button>
          )}
          <span className="past-count">{search.trim() ? `${matches}건 / ${total}건` : `${total}건`}</span>
        </div>
        {banner && (
          <p className={banner.type === 'error' ? 'report-error' : 'report-notice'} role={banner.type === 'error' ? 'alert' : 'status'} style={{ margin: '8px 20px 0' }}>
            {banner.message}
          </p>
        )}
        <div className="report-body" style={{ flex: 1 }}>
          {loading && total === 0 ? (
            <p className="report-empty">불러오는 중...</p>
          ) : total === 0 ? (
            <p className="report-empty">지난 주문/선불 충전 내역이 없습니다.</p>
          ) : matches === 0 ? (
            <p className="report-empty">검색 결과가 없습니다.</p>
          ) : null}
          {shownOrders.map((past) => (
            <PastOrderRow
              key={past.id}
              past={past}
              busy={busy}
              refundAllowed={refundAllowed}
              onReprint={(override) => void reprint(past, override)}
              onRefund={() => setRefunding(past)}
              onRevert={() => void revert(past)}
              onRefundReceipts={() => void refundReceipts(past)}
            />
          ))}
          {charges.length > 0 && (
            <>
              <h3>선불 충전 내역 {shownCharges.length}건</h3>
              {shownCharges.map((charge) => (
                <div key={charge.id} className="past-charge" style={{ padding: '10px 0', borderBottom: '1px solid #dee2e6' }}>
                  <div style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
                    <strong>💰 선불 충전</strong>
                    <span className="report-pill">충전</span>
                    <span>{charge.userName ?? '이름 미상'}</span>
                    <span>{pastTimeText(charge.createdAt)}</span>
                    <strong>{won(charge.amount)}</strong>
                    <span>{prepaidMethodLabel(charge.paymentMethod)}</span>
                    {charge.userPhone && <span>{maskedOrderPhone(charge.userPhone) ?? charge.userPhone}</span>}
                    <span>충전 후 잔액 {won(charge.balanceAfter)}</span>
                    <span className="report-pill">매장 선결제 충전</span>
                    {charge.reason && <span className="report-pill">{charge.reason}</span>}
                  </div>
                  <div style={{ display: 'flex', gap: 8, marginTop: 6 }}>
                    {charge.reversesTransactionId ? (
                      <button disabled={busy !== null || !refundAllowed} title={refundAllowed ? undefined : '환불 영수증 재출력 권한이 없습니다.'} onClick={() => void reprintReversal(charge)}>
                        환불 영수증 재출력
                      </button>
                    ) : (
                      <>
                        <button disabled={busy !== null || !refundAllowed} title={refundAllowed ? undefined : '환불 영수증 재출력 권한이 없습니다.'} onClick={() => void reprintCharge(charge)}>
                          영수증 출력
                        </button>
                        <button disabled={busy !== null || !refundAllowed} title={refundAllowed ? undefined : '충전 취소 권한이 없습니다.'} onClick={() => void cancel(charge)}>
                          충전 취소
                        </button>
                      </>
                    )}
                  </div>
                </div>
              ))}
            </>
          )}
        </div>
      </div>
      {refunding && (
        <ReasonDialog
          kind="refund"
          order={refunding.order}
          onClose={() => setRefunding(null)}
          onDone={(message, result) => {
            const past = refunding;
            setRefunding(null);
            setBanner({ type: 'success', message });
            refunded(past, result);
            void load();
          }}
        />
      )}
      {chooser && (
        <div className="report-backdrop" onClick={(event) => event.target === event.currentTarget && setChooser(null)}>
          <div className="report-dialog narrow" role="dialog" aria-label="환불 영수증 선택">
            <header className="report-header">
              <h2>환불 영수증 선택</h2>
            </header>
            <div className="report-body">
              <p>주문 {chooser.past.orderNumber}에 환불 이력이 여러 건 있습니다.</p>
              {chooser.events.map((event, index) => (
                <button
                  key={event.eventId}
                  disabled={event.requiresManualReconciliation}
                  style={{ display: 'flex', width: '100%', justifyContent: 'space-between', marginBottom: 6 }}
                  onClick={() => {
                    const past = chooser.past;
                    setChooser(null);
                    void run(`refunds:${past.id}`, () => reprintRefundEvent(past, event));
                  }}
                >
                  <span>환불 {refundEventNumber(index, chooser.events.length)}</span>
                  <span>
                    {pastTimeText(event.refundedAt)} {refundReasonLabel(event.reason)}
                  </span>
                  <span>{event.requiresManualReconciliation ? '대사 필요' : won(event.amount)}</span>
                </button>
              ))}
              <button onClick={() => setChooser(null)}>닫기</button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}

function PastOrderRow(props: {
  past: PastOrder;
  busy: string | null;
  refundAllowed: boolean;
  onReprint(override: 'hideNames' | 'totalOnly' | null): void;
  onRefund(): void;
  onRevert(): void;
  onRefundReceipts(): void;
}) {
  const { past, busy } = props;
  const payment = past.order.payment;
  return (
    <div className="past-order" data-order={past.orderNumber} style={{ padding: '10px 0', borderBottom: '1px solid #dee2e6' }}>
      <div style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
        <strong>
          {CHANNEL_ICONS[past.order.channel] ?? ''} {past.orderNumber}
        </strong>
        <span className={`report-pill ${past.status === 'completed' ? 'ok' : 'error'}`}>{STATUS_LABELS[past.status]}</span>
        <span>{pastOrderPlace(past)}</span>
        <span>{pastTimeText(past.createdAt)}</span>
        <strong>{won(past.totalAmount)}</strong>
        <span>
          {orderPaymentLabel({
            paymentAmount: payment?.amount ?? past.totalAmount,
            inumberAmount: past.inumberAmount,
            hasStampCoupon: usedStampCoupon(past.stampCouponIds, past.order.receiptSnapshot),
            method: payment?.method,
          })}
        </span>
        {payment?.cardName && <span>{payment.cardName}</span>}
        {payment?.cardNo && <span>{payment.cardNo}</span>}
        {payment?.approvalNo && <span>승인 {payment.approvalNo}</span>}
      </div>
      {postpayClaimLines(past.order.postpayStampClaim).map((line) => (
        <small key={line} style={{ display: 'block', color: '#2b8a3e' }}>
          {line}
        </small>
      ))}
      <small style={{ color: '#495057' }}>
        {past.order.items.length === 0 ? '상품 정보 없음' : past.order.items.map((item) => `${item.name} × ${item.qty}`).join(', ')}
      </small>
      <div style={{ display: 'flex', gap: 8, marginTop: 6, flexWrap: 'wrap' }}>
        {past.status === 'completed' ? (
          <>
            <button disabled={busy !== null} onClick={() => props.onReprint(null)}>
              영수증 출력
            </button>
            <button disabled={busy !== null} onClick={() => props.onReprint('hideNames')}>
              상품명 숨김 출력
            </button>
            <button disabled={busy !== null} onClick={() => props.onReprint('totalOnly')}>
              합계만 출력
            </button>
            {props.refundAllowed && (
              <button disabled={busy !== null} onClick={props.onRefund}>
                환불
              </button>
            )}
            <button disabled={busy !== null} onClick={props.onRevert}>
              {busy === `revert:${past.id}` ? '되돌리는 중...' : '완료 목록으로 되돌리기'}
            </button>
          </>
        ) : (
          <button disabled={busy !== null || !props.refundAllowed} title={props.refundAllowed ? undefined : '환불 영수증 재출력 권한이 없습니다.'} onClick={props.onRefundReceipts}>
            {busy === `refunds:${past.id}` ? '환불이력 조회 중...' : '환불 영수증 재출력'}
          </button>
        )}
      </div>
    </div>
  );
}

/** The reprinted receipt of a prepaid charge (with its VAT when the charge counted as sales). */
function chargeReceipt(charge: PrepaidCharge, countsAsSales: boolean, context: ReceiptContext): Record<string, unknown> {
  const label = prepaidMethodLabel(charge.paymentMethod);
  const before = Math.max(0, charge.balanceAfter - charge.amount);
  const phone = charge.userPhone ? (maskedOrderPhone(charge.userPhone) ?? charge.userPhone) : '전화번호 미상';
  const card = (charge.paymentMethod === 'card' || charge.paymentMethod === 'easy') && (charge.approvalNo || charge.cardNo);
  return {
    order_number: `충전-${charge.id.slice(0, 8)}`,
    items: [{ name: '매장 선결제 충전', qty: 1, price: charge.amount, unit_price: charge.amount, discount: 0 }],
    subtotal: charge.amount,
    total: charge.amount,
    discount: 0,
    ...(countsAsSales ? vatSplit(charge.amount) : {}),
    payment_method: label,
    receipt_kind: 'prepaid_charge',
    printed_at: koreanDateTimeWithWeekday(new Date().toISOString()),
    ...receiptStoreFields(context),
    payments: [{ label, amount: charge.amount }],
    ...(card
      ? {
          card_slip: {
            card_no: charge.cardNo,
            installment: '일시불',
            card_company: charge.cardName,
            acquirer: charge.acquirer ?? charge.cardName,
            approval_no: charge.approvalNo,
            amount: charge.amount,
            message: '재발행',
          },
        }
      : {}),
    payment_details: [
      '─ 매장 선결제 잔액 ─',
      `충전 전 잔액   ${won(before)}`,
      `이번 충전액   +${won(charge.amount)}`,
      `충전 후 잔액   ${won(charge.balanceAfter)}`,
      `회원   ${charge.userName ?? '이름 미상'} (${phone})`,
      ...(charge.reason ? [`사유   ${charge.reason}`] : []),
    ],
  };
}
