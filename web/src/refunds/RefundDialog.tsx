// The refund dialog: find an order of any channel, see what was refunded
// before, choose a full or partial refund with a reason, and run it through
// the order queue's refund; the refund receipt prints afterwards.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useAuth } from '../auth/AuthProvider';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { isDesktopShell } from '../native/bridge';
import { useOrderQueue } from '../orders/OrderQueueProvider';
import { receiptContextOf } from '../orders/receiptContext';
import { readOrderReceiptSnapshot, reprintDataFromSnapshot, firstOf } from '../orders/receiptSnapshot';
import { enqueueReceipt } from '../printing/printQueue';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { cleanRefundMessage } from './outcomeRules';
import { dialogRefundReceipt, prepaidRefundLines, RECEIPT_NOT_PRINTED_NOTE, stampCustomerPhone, stampReversalLines } from './refundReceipt';
import {
  BEFORE_PICKUP,
  canRefund,
  channelLabel,
  clampQuantity,
  CLOSED,
  freshSelection,
  initialMode,
  isFullSelection,
  methodLabel,
  partialRefusal,
  periodRange,
  presetSearches,
  REFUND_REASONS,
  refundAmount,
  refundLines,
  refundOrderFromRow,
  refundReasonLabel,
  statusLabel,
  type PeriodPreset,
  type RefundOrder,
  type Selection,
} from './refundOrders';
import './refunds.css';

const PAGE = 50;
const STATUSES = ['pending', 'accepted', 'preparing', 'ready', 'completed', 'cancelled', 'refunded'];
const PRESETS: [PeriodPreset, string][] = [['today', '오늘'], ['week', '최근 7일'], ['month30', '최근 30일'], ['custom', '기간 지정']];
const won = (amount: number) => `${amount.toLocaleString('en-US')}원`;
const NO_RECEIPT_NOTE = '서버 영수증 원본을 확인하지 못해 환불 영수증 인쇄를 중단했습니다.';

export function RefundDialog({ onClose }: { onClose(): void }) {
  const auth = useAuth();
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const { refundOrder } = useOrderQueue();
  const storeId = resolvedStoreId ?? auth.staff?.storeId ?? null;
  const [orders, setOrders] = useState<RefundOrder[]>([]);
  const [loading, setLoading] = useState(false);
  const [more, setMore] = useState(false);
  const [preset, setPreset] = useState<PeriodPreset>('week');
  const [customStart, setCustomStart] = useState('');
  const [customEnd, setCustomEnd] = useState('');
  const [channel, setChannel] = useState('');
  const [method, setMethod] = useState('');
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<RefundOrder | null>(null);
  const [selection, setSelection] = useState<Selection>({});
  const [mode, setMode] = useState<'full' | 'partial'>('full');
  const [reason, setReason] = useState<string>('damage');
  const [memo, setMemo] = useState('');
  // 'warning': the refund stands but something after it (its receipt) failed.
  const [message, setMessage] = useState<{ type: 'success' | 'warning' | 'error'; text: string } | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [processing, setProcessing] = useState(false);

  const credentials = useCallback(
    () => ({ p_device_order_token: deviceOrderToken, p_operator_token: auth.operatorToken, p_device_id: getPosDeviceId(), p_staff_id: auth.staff?.id ?? null }),
    [deviceOrderToken, auth.operatorToken, auth.staff?.id],
  );

  const select = useCallback((order: RefundOrder | null) => {
    setSelected(order);
    if (!order) return;
    setSelection(freshSelection(order));
    setMode(initialMode(order));
  }, []);

  const load = useCallback(
    async (append = false, keep: RefundOrder | null = null) => {
      if (!storeId) return setOrders([]);
      setLoading(true);
      try {
        const period = periodRange(preset, Date.now(), customStart, customEnd);
        const { data, error } = await supabase.rpc('pos_list_order_rows', {
          p_store_id: storeId,
          ...credentials(),
          p_start: period.start,
          p_end: period.end,
          p_statuses: STATUSES,
          p_channels: channel ? [channel] : null,
          p_payment_methods: method ? [method] : null,
          p_search: search.trim() || null,
          p_limit: PAGE,
          p_offset: append ? orders.length : 0,
        });
        if (error) throw error;
        const rows = (Array.isArray(data) ? data : []).filter((row): row is Record<string, unknown> => typeof row === 'object' && row !== null);
        const mapped = rows.map((row) => refundOrderFromRow(row));
        const next = append ? [...orders, ...mapped] : mapped;
        setOrders(next);
        setMore(rows.length === PAGE);
        if (keep) select(next.find((order) => order.id === keep.id) ?? (append ? keep : null));
      } catch (error) {
        console.error('[POS Refund] loadOrders failed:', error instanceof Error ? error.name : typeof error);
        setMessage({ type: 'error', text: '환불 주문 조회에 실패했습니다.' });
      } finally {
        setLoading(false);
      }
    },
    [storeId, preset, customStart, customEnd, channel, method, search, orders, credentials, select],
  );

  // Loads on opening, when the store changes, and when a filter or period changes.
  const searchedPreset = useRef(preset);
  useEffect(() => {
    const searches = presetSearches(searchedPreset.current, preset);
    searchedPreset.current = preset;
    if (!searches) return;
    void load(false, selected);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [storeId, preset, customStart, customEnd, channel, method]);

  const lines = useMemo(() => (selected ? refundLines(selected, selection, mode) : []), [selected, selection, mode]);
  const full = selected ? isFullSelection(selected, selection, lines, mode) : false;
  // What is sent, shown and confirmed: what is left for a whole refund, the lines less their discount for a part.
  const amount = selected ? refundAmount(selected, lines, full) : 0;
  const refusal = selected ? partialRefusal(selected) : null;
  const enabled = canRefund(selected, amount, reason, memo, full) && !processing;

  const setQuantity = (itemId: string, change: (previous: { checked: boolean; quantity: number }) => { checked: boolean; quantity: number }) => {
    if (mode === 'full') return;
    setSelection((current) => ({ ...current, [itemId]: change(current[itemId] ?? { checked: false, quantity: 0 }) }));
  };

  const run = async () => {
    if (!selected) return;
    setConfirming(false);
    setProcessing(true);
    setMessage(null);
    const order = selected;
    try {
      let snapshot = order.receiptSnapshot;
      if (!snapshot && order.paymentMethod && storeId) {
        try {
          const { data, error } = await supabase.rpc('pos_get_order_receipt_snapshot', { p_store_id: storeId, p_order_id: order.id, ...credentials() });
          if (error) throw error;
          snapshot = readOrderReceiptSnapshot(firstOf(data));
        } catch (error) {
          console.warn('[POS Refund] immutable receipt prefetch failed', order.id, error instanceof Error ? error.name : typeof error);
        }
      }
      const desktop = isDesktopShell();
      let note = desktop && order.paymentMethod && !reprintDataFromSnapshot(snapshot) ? NO_RECEIPT_NOTE : null;
      const result = await refundOrder(order.id, {
        reason,
        reasonMemo: memo.trim(),
        amount,
        isFullSelection: full,
        items: lines,
        orderStatus: order.status,
      });
      if (!result.success) {
        console.warn('[POS Refund] refund failed:', result.recovery?.state ?? 'ordinary_failure', result.recovery?.operationRef);
        setMessage({ type: 'error', text: cleanRefundMessage(result.error, '환불 처리에 실패했습니다.') });
        return;
      }
      if (result.alreadyRefunded) {
        await load(false, order);
        setMessage({ type: 'success', text: `${order.orderNumber} ${result.message || '이미 환불된 주문입니다.'}` });
        return;
      }
      if (desktop && !note) {
        try {
          const rpc = (name: string, args: Record<string, unknown>) => Promise.resolve(supabase.rpc(name, { p_store_id: storeId, ...args }));
          const [stampLines, prepaidLines, memberPhone] = await Promise.all([
            full ? stampReversalLines(rpc, order.id, credentials()) : Promise.resolve([]),
            prepaidRefundLines(rpc, order.id, credentials()),
            stampCustomerPhone(rpc, order.id, credentials(), reprintDataFromSnapshot(snapshot)?.detailLines ?? []),
          ]);
          const receipt = dialogRefundReceipt(
            order,
            snapshot,
            {
              lines,
              amount: result.refundAmount ?? amount,
              full,
              reasonLabel: refundReasonLabel(reason),
              memo: memo.trim(),
              refundApprovalNo: result.refundApprovalNo,
              stampLines,
              prepaidLines,
              memberPhone,
              now: new Date(),
            },
            receiptContextOf(auth, auth.staff?.name ?? ''),
          );
          if (!(await enqueueReceipt(receipt))) note = RECEIPT_NOT_PRINTED_NOTE;
        } catch (error) {
          console.warn('[POS Refund] 환불 영수증 데이터 구성 실패:', error instanceof Error ? error.message : error);
          note = RECEIPT_NOT_PRINTED_NOTE;
        }
      }
      await load(false, order);
      setMessage({
        type: note ? 'warning' : 'success',
        text: `${order.orderNumber} ${full ? '전체 환불이 완료되었습니다.' : '부분 환불이 완료되었습니다.'}${note ? ` ${note}` : ''}`,
      });
    } catch (error) {
      setMessage({ type: 'error', text: error instanceof Error && error.message ? error.message : '환불 처리에 실패했습니다.' });
    } finally {
      setProcessing(false);
    }
  };

  const closedOrDone = (order: RefundOrder) => order.refundStatus === 'full' || CLOSED.includes(order.status);

  // Drawn on the page's body, above every screen: inside the page that opened
  // it, that page's scrollbar would be painted over the dialog.
  return createPortal(
    <div className="refund-backdrop" onClick={onClose}>
      <section className="refund-dialog" role="dialog" aria-label="환불 처리" onClick={(event) => event.stopPropagation()}>
        <header className="refund-header">
          <div>
            <h2>환불 처리</h2>
            <p>기간·채널별로 주문을 조회해 환불을 처리합니다. (POS·키오스크·앱 결제 모두)</p>
          </div>
          <button onClick={onClose}>닫기</button>
        </header>
        <div className="refund-filters">
          {PRESETS.map(([key, label]) => (
            <button key={key} className={preset === key ? 'active' : ''} onClick={() => setPreset(key)}>
              {label}
            </button>
          ))}
          {preset === 'custom' && (
            <>
              <input type="date" aria-label="시작일" value={customStart} onChange={(event) => setCustomStart(event.target.value)} />
              <input type="date" aria-label="종료일" value={customEnd} onChange={(event) => setCustomEnd(event.target.value)} />
            </>
          )}
          <select aria-label="채널" value={channel} onChange={(event) => setChannel(event.target.value)}>
            <option value="">전체 채널</option>
            <option value="pos">POS</option>
            <option value="kiosk">키오스크</option>
            <option value="app">앱</option>
          </select>
          <select aria-label="결제수단" value={method} onChange={(event) => setMethod(event.target.value)}>
            <option value="">전체 결제수단</option>
            <option value="card">카드</option>
            <option value="easy">간편결제</option>
            <option value="cash">현금</option>
            <option value="store_prepaid">매장 잔액</option>
          </select>
          <input
            aria-label="주문번호 검색"
            placeholder="주문번호"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={(event) => event.key === 'Enter' && void load(false, selected)}
          />
          <button onClick={() => void load(false, selected)}>조회</button>
        </div>
        {message && <p className={`refund-message refund-message-${message.type}`}>{message.text}</p>}
        <div className="refund-body">
          <ul className="refund-list">
            {orders.length === 0 && <li className="refund-empty">{loading ? '조회 중...' : '조회된 주문이 없습니다.'}</li>}
            {orders.map((order) => (
              <li key={order.id}>
                <button
                  className={`refund-order${selected?.id === order.id ? ' selected' : ''}${closedOrDone(order) ? ' done' : ''}`}
                  onClick={() => select(order)}
                >
                  <strong>{order.orderNumber}</strong> <span>{won(order.remainingAmount)}</span>
                  <small>
                    {new Date(order.createdAt).toLocaleString('ko-KR', { timeZone: 'Asia/Seoul', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric' })}
                    {' · '}
                    {methodLabel(order.paymentMethod)}
                    {' · '}
                    {channelLabel(order.channel)}
                  </small>
                  <small>
                    상태: {statusLabel(order.status)} · 환불:
                    {closedOrDone(order) ? '환불완료' : order.refundStatus === 'partial' ? '부분환불' : '미환불'}
                  </small>
                </button>
              </li>
            ))}
            {more && (
              <li>
                <button disabled={loading} onClick={() => void load(true, selected)}>
                  {loading ? '불러오는 중...' : '더보기'}
                </button>
              </li>
            )}
          </ul>
          <div className="refund-detail">
            {!selected ? (
              <p className="refund-empty">좌측에서 주문을 선택하세요.</p>
            ) : (
              <>
                <h3>주문 상세</h3>
                <dl className="refund-facts">
                  <dt>주문번호</dt>
                  <dd>{selected.orderNumber}</dd>
                  <dt>잔여 환불 가능액</dt>
                  <dd>{won(selected.remainingAmount)}</dd>
                  <dt>누적 환불액</dt>
                  <dd>{won(selected.refundedAmount)}</dd>
                </dl>
                {selected.channel === 'app' && (
                  <p className="refund-notice">📱 앱 주문 환불 — 온라인 PG(KICC) 결제 건으로, 환불 시 고객 카드로 결제액이 반환됩니다. 전액 환불만 가능합니다.</p>
                )}
                <div className="refund-tabs" role="tablist">
                  <button role="tab" aria-selected={mode === 'full'} className={mode === 'full' ? 'active' : ''} onClick={() => setMode('full')}>
                    전체 환불
                  </button>
                  <button
                    role="tab"
                    aria-selected={mode === 'partial'}
                    className={mode === 'partial' ? 'active' : ''}
                    disabled={refusal !== null}
                    title={refusal ?? undefined}
                    onClick={() => {
                      setMode('partial');
                      setSelection(freshSelection(selected));
                    }}
                  >
                    부분 환불
                  </button>
                </div>
                <DetailNotice order={selected} />
                <table className="refund-items">
                  <thead>
                    <tr>
                      <th>선택</th>
                      <th>메뉴</th>
                      <th>수량</th>
                      <th>환불 수량</th>
                      <th>금액</th>
                    </tr>
                  </thead>
                  <tbody>
                    {selected.items.map((item) => {
                      const chosen = selection[item.id] ?? { checked: false, quantity: 0 };
                      const quantity = mode === 'full' ? item.refundableQuantity : chosen.checked ? chosen.quantity : 0;
                      return (
                        <tr key={item.id}>
                          <td>
                            <input
                              type="checkbox"
                              aria-label={`${item.menuName} 선택`}
                              checked={mode === 'full' ? item.refundableQuantity > 0 : chosen.checked}
                              disabled={mode === 'full' || item.refundableQuantity === 0}
                              onChange={(event) =>
                                setQuantity(item.id, (previous) =>
                                  event.target.checked ? { checked: true, quantity: clampQuantity(item, previous.quantity || 1) } : { checked: false, quantity: 0 },
                                )
                              }
                            />
                          </td>
                          <td>
                            {item.menuName}
                            {item.refundedQuantity > 0 && <small className="refund-refunded">기환불 {item.refundedQuantity}/{item.quantity}</small>}
                          </td>
                          <td>{item.quantity}</td>
                          <td>
                            <input
                              type="number"
                              aria-label={`${item.menuName} 환불 수량`}
                              min={1}
                              max={item.refundableQuantity}
                              value={quantity}
                              disabled={mode === 'full' || item.refundableQuantity === 0}
                              onChange={(event) => setQuantity(item.id, () => ({ checked: true, quantity: clampQuantity(item, Number(event.target.value)) }))}
                            />
                          </td>
                          <td>{won(quantity * item.unitPrice)}</td>
                        </tr>
                      );
                    })}
                  </tbody>
                </table>
                <fieldset className="refund-reasons">
                  <legend>환불 사유</legend>
                  {REFUND_REASONS.map((key) => (
                    <label key={key}>
                      <input type="radio" name="refund-reason" checked={reason === key} onChange={() => setReason(key)} />
                      {refundReasonLabel(key)}
                    </label>
                  ))}
                  <textarea
                    aria-label="환불 메모"
                    value={memo}
                    placeholder={reason === 'etc' ? '상세 사유를 입력하세요. (필수)' : '추가 메모가 있으면 입력하세요.'}
                    onChange={(event) => setMemo(event.target.value)}
                  />
                </fieldset>
                <div className="refund-total">
                  <span>확정 환불 금액</span>
                  <strong>{won(amount)}</strong>
                  <small>{full ? '전체 환불로 처리됩니다.' : '부분 환불로 처리됩니다.'}</small>
                  <button className="refund-primary" disabled={!enabled} onClick={() => setConfirming(true)}>
                    {processing ? '처리 중...' : '환불'}
                  </button>
                </div>
                <History order={selected} />
              </>
            )}
          </div>
        </div>
        {confirming && selected && (
          <div className="refund-backdrop" onClick={() => !processing && setConfirming(false)}>
            <section className="refund-confirm" role="dialog" aria-label="환불 확정" onClick={(event) => event.stopPropagation()}>
              <h3>환불 확정</h3>
              <p>아래 내용으로 환불을 진행합니다. 진행 후에는 되돌릴 수 없습니다.</p>
              <dl className="refund-facts">
                <dt>주문번호</dt>
                <dd>{selected.orderNumber}</dd>
                <dt>결제수단</dt>
                <dd>{methodLabel(selected.paymentMethod)}</dd>
                <dt>환불 구분</dt>
                <dd>{full ? '전체 환불' : '부분 환불'}</dd>
                <dt>환불 사유</dt>
                <dd>
                  {refundReasonLabel(reason)}
                  {memo.trim() ? ` / ${memo.trim()}` : ''}
                </dd>
                <dt>환불 금액</dt>
                <dd>{won(amount)}</dd>
              </dl>
              {(selected.paymentMethod === 'card' || selected.paymentMethod === 'easy') && (
                <p className="refund-notice">
                  매장 단말기로 카드사 취소(D4) 전문이 즉시 발사됩니다.
                  {selected.paymentMethod === 'card' ? ' 카드 재삽입 안내가 단말기에 표시될 수 있습니다.' : ' 간편결제는 단말기 추가 인증 없이 바로 취소 처리됩니다.'}
                </p>
              )}
              <div className="refund-buttons">
                <button disabled={processing} onClick={() => setConfirming(false)}>
                  취소
                </button>
                <button className="refund-primary" disabled={processing} onClick={() => void run()}>
                  {processing ? '처리 중...' : '환불 확정'}
                </button>
              </div>
            </section>
          </div>
        )}
      </section>
    </div>,
    document.body,
  );
}

function DetailNotice({ order }: { order: RefundOrder }) {
  let text: string | null = null;
  if (order.hasTerminalPayment && order.refundedAmount > 0) text = '이미 부분환불된 단말 결제는 남은 금액을 POS에서 환불할 수 없습니다.';
  else if (BEFORE_PICKUP.includes(order.status)) text = `픽업 전 주문(${statusLabel(order.status)})은 전액 취소로만 처리됩니다.`;
  else if (order.channel === 'app') text = '앱 주문(온라인 PG 결제)은 전액 환불만 가능합니다. 고객 카드로 환불금이 반환됩니다.';
  else if (order.hasTerminalPayment) text = '매장 단말기 결제 건은 카드사 정책상 부분환불이 불가합니다. 전체 환불 후 차액 재결제로 처리해 주세요.';
  return text ? <p className="refund-notice">{text}</p> : null;
}

function History({ order }: { order: RefundOrder }) {
  return (
    <section className="refund-history">
      <h4>환불 이력</h4>
      {order.history.length === 0 ? (
        <p>환불 이력이 없습니다.</p>
      ) : (
        <table>
          <thead>
            <tr>
              <th>일시</th>
              <th>구분</th>
              <th>환불 항목</th>
              <th>사유</th>
              <th>금액</th>
            </tr>
          </thead>
          <tbody>
            {order.history.map((entry, index) => (
              <tr key={`${entry.cancelledAt}:${index}`}>
                <td>{new Date(entry.cancelledAt).toLocaleString('ko-KR', { timeZone: 'Asia/Seoul' })}</td>
                <td>{entry.reviseTypeCode === '40' ? '전체' : '부분'}</td>
                <td>{entry.refundItems.length ? entry.refundItems.map((item) => `${item.menuName} x${item.quantity}`).join(', ') : '전체 주문'}</td>
                <td>
                  {refundReasonLabel(entry.refundReason)}
                  {entry.reasonMemo ? ` / ${entry.reasonMemo}` : entry.reason ? ` / ${entry.reason}` : ''}
                </td>
                <td>{won(entry.requestedAmount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
