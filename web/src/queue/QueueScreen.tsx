// The order board of the staff area: orders to make, app orders waiting for
// acceptance and ready orders, with what a staff member does to each.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { isManagerRole, mayRefund } from '../auth/staff';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { isDesktopShell } from '../native/bridge';
import { useOrderQueue } from '../orders/OrderQueueProvider';
import { QUEUE_CHANNELS, type QueueChannel, type QueueOrder } from '../orders/queueOrder';
import { orderPaymentLabel, giftVoucherAmount, usedStampCoupon } from '../orders/receiptSnapshot';
import { enqueueKitchenTicket, enqueueReceipt } from '../printing/printQueue';
import { temperatureOf } from '../printing/kitchenTicketText';
import { receiptDisplayOverrides } from '../printing/receiptDisplay';
import { kstClock } from '../rules/kstDates';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { formatWon } from '../rules/money';
import { kitchenReprintData, printRefundReceiptOf, receiptReprintData, refundReceiptNotice, reprintPrepaidLines, serverSnapshotOf, withStampCustomer } from './reprints';
import type { RefundAnswer } from './seams';
import { PastOrdersDialog } from '../pastOrders/PastOrdersDialog';
import { ReasonDialog } from './ReasonDialog';
import { pastChargeActions } from '../pastOrders/pastOrderRules';
import { usePrepaidChargeActions } from '../prepaid/usePrepaidChargeActions';
import './queue.css';

const LAYOUT_KEY = 'pos.queue.layoutCols';
const VIEW_KEY = 'pos.queue.singleView';
const BASE_TITLE = 'Mirelund POS';
const AUTO_PICKUP_MS = 5 * 60_000;

type Layout = 1 | 2 | 3;
type ColumnKind = 'pending' | 'app' | 'completed';

const CHANNEL_ICONS: Record<string, string> = { app: '📱', kiosk: '🖥', pos: '💳', table: '🌐' };
const CHANNEL_NAMES: Record<string, string> = { app: '앱', kiosk: '키오스크', pos: 'POS', table: '테이블오더 주문' };
const MENU_NAMES: Record<QueueChannel, string> = { app: '앱 주문', kiosk: '키오스크', pos: 'POS', table: '테이블오더 주문' };
const COLUMNS: Record<ColumnKind, { label: string; color: string; empty: [string, string] }> = {
  pending: { label: '대기', color: '#ffc107', empty: ['☕', '대기 주문 없음'] },
  app: { label: '앱오더', color: '#7048e8', empty: ['📱', '앱 주문 없음'] },
  completed: { label: '완료', color: '#28a745', empty: ['✅', '완료된 주문 없음'] },
};
const ESTIMATE_CHOICES = [5, 10, 15, 20, 30];
const AUTO_ESTIMATES = [0, 5, 10, 15];

function readLayout(): Layout {
  const stored = localStorage.getItem(LAYOUT_KEY);
  return stored === '1' ? 1 : stored === '3' ? 3 : 2;
}

/** "42초", "7분", "1시간 5분". */
export function elapsedText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 60) return `${seconds}초`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}분`;
  return `${Math.floor(minutes / 60)}시간 ${minutes % 60}분`;
}

const elapsedColor = (ms: number) => (ms < 3 * 60_000 ? '#adb5bd' : ms < 7 * 60_000 ? '#ffc107' : '#dc3545');

function placeOf(order: QueueOrder): string {
  if ((order.channel === 'kiosk' || order.channel === 'pos') && order.tableNumber) return `진동벨 ${order.tableNumber}`;
  if (order.tableNumber) return `테이블 ${order.tableNumber}`;
  if (order.pickupType === 'table' || order.channel === 'table') return '웹 주문';
  return order.pickupType === 'takeout' ? '📦 포장' : '🍽 매장';
}

const pagerCallText = (order: QueueOrder) => `진동벨 ${order.vibrationBellNumber}번 호출 — 직원이 별도 송신기에 번호를 직접 입력해 호출`;

interface Banner {
  type: 'success' | 'error';
  message: string;
}

type Dialog =
  | { kind: 'estimate'; order: QueueOrder }
  | { kind: 'cancel'; order: QueueOrder }
  | { kind: 'refund'; order: QueueOrder }
  | null;

export function QueueScreen() {
  const queue = useOrderQueue();
  const auth = useAuth();
  const { deviceOrderToken } = useStoreConnection();
  const pastCharges = pastChargeActions(usePrepaidChargeActions());
  const [layout, setLayout] = useState<Layout>(readLayout);
  const [singleView, setSingleView] = useState<'pending' | 'app'>(() => (localStorage.getItem(VIEW_KEY) === 'app' ? 'app' : 'pending'));
  const [now, setNow] = useState(() => Date.now());
  const [expanded, setExpanded] = useState<string | null>(null);
  const [pagerNotes, setPagerNotes] = useState<Record<string, string>>({});
  const [banner, setBanner] = useState<Banner | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [busy, setBusy] = useState<Record<string, string>>({});
  const [bulkBusy, setBulkBusy] = useState<ColumnKind | null>(null);
  const [dragOver, setDragOver] = useState<ColumnKind | null>(null);
  const [channelMenuOpen, setChannelMenuOpen] = useState(false);
  const [pastOpened, setPastOpened] = useState(false);
  const automated = useRef(new Set<string>());

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => localStorage.setItem(LAYOUT_KEY, String(layout)), [layout]);
  useEffect(() => localStorage.setItem(VIEW_KEY, singleView), [singleView]);
  useEffect(() => {
    if (banner?.type !== 'success') return;
    const timer = setTimeout(() => setBanner(null), 3000);
    return () => clearTimeout(timer);
  }, [banner]);

  const managed = queue.managedChannels;
  const visible = useMemo(() => queue.orders.filter((order) => managed.includes(order.channel)), [queue.orders, managed]);
  const pending = useMemo(() => visible.filter((order) => order.status === 'pending').sort((a, b) => a.createdAt - b.createdAt), [visible]);
  const completed = useMemo(() => visible.filter((order) => order.status === 'completed').sort((a, b) => b.createdAt - a.createdAt), [visible]);
  const columnOrders = (kind: ColumnKind, withoutApp = false) =>
    kind === 'completed' ? completed : kind === 'app' ? pending.filter((order) => order.channel === 'app') : withoutApp ? pending.filter((order) => order.channel !== 'app') : pending;

  // The browser tab counts the pending orders and blinks while the window is hidden.
  useEffect(() => {
    const count = pending.length;
    if (count === 0) document.title = BASE_TITLE;
    else if (document.visibilityState !== 'hidden') document.title = `(${count}) ${BASE_TITLE}`;
    else document.title = Math.floor(now / 1000) % 2 === 0 ? `(${count}) 새 주문!` : `(${count}) ${BASE_TITLE}`;
  }, [pending.length, now]);
  useEffect(() => () => void (document.title = BASE_TITLE), []);

  const markReady = useCallback(
    (order: QueueOrder, silent: boolean) => {
      if (order.status !== 'pending') return;
      void queue.updateStatus(order.id, 'completed', undefined, { silent });
      if (order.vibrationBellNumber !== null) setPagerNotes((notes) => ({ ...notes, [order.id]: `주문 ${order.id}: ${pagerCallText(order)}` }));
    },
    [queue],
  );

  // The single-column board moves the hidden column's orders on by itself.
  const { pickupOrder } = queue;
  useEffect(() => {
    if (layout !== 1) return;
    for (const order of visible) {
      if (singleView === 'app' && order.status === 'pending' && order.channel !== 'app' && !automated.current.has(`ready:${order.id}`)) {
        automated.current.add(`ready:${order.id}`);
        markReady(order, true);
      }
      if (order.status === 'completed' && now - order.statusChangedAt >= AUTO_PICKUP_MS && !automated.current.has(`pickup:${order.id}`)) {
        automated.current.add(`pickup:${order.id}`);
        void pickupOrder(order.id);
      }
    }
  }, [layout, singleView, visible, now, markReady, pickupOrder]);

  const credentials = () => ({
    p_store_id: queue.storeId,
    p_device_order_token: deviceOrderToken,
    p_operator_token: auth.operatorToken,
    p_device_id: getPosDeviceId(),
    p_staff_id: auth.staff?.id ?? null,
  });

  const withBusy = async (order: QueueOrder, what: string, run: () => Promise<void>) => {
    setBusy((state) => ({ ...state, [order.id]: what }));
    try {
      await run();
    } finally {
      setBusy((state) => {
        const { [order.id]: _, ...rest } = state;
        return rest;
      });
    }
  };

  const reprintKitchen = (order: QueueOrder) => {
    if (!isDesktopShell()) return setBanner({ type: 'error', message: '브라우저 환경에서는 주문서 재발행을 사용할 수 없습니다.' });
    void withBusy(order, 'kitchen', async () => {
      try {
        const outcome = await enqueueKitchenTicket(kitchenReprintData(order), { allowDuplicate: true, label: `주문서재발행:${order.id}:${Date.now()}` });
        setBanner(
          outcome.status === 'printed'
            ? { type: 'success', message: `주문 ${order.id} 주문서를 재발행했습니다.` }
            : { type: 'error', message: `주문 ${order.id} 주문서 재발행에 실패했습니다.` },
        );
      } catch (error) {
        setBanner({ type: 'error', message: error instanceof Error ? error.message : '주문서 재발행 중 오류가 발생했습니다.' });
      }
    });
  };

  const { storeName, storeAddress, storePhone, storeBizNumber, storeOwnerName, storeWifiSsid, storeWifiPassword } = auth;
  const reprintReceipt = (order: QueueOrder, override: 'hideNames' | 'totalOnly' | null) => {
    if (!isDesktopShell()) return setBanner({ type: 'error', message: '브라우저 환경에서는 영수증 재발행을 사용할 수 없습니다.' });
    void withBusy(order, `receipt:${override ?? ''}`, async () => {
      try {
        const rpc = (name: string, args: Record<string, unknown>) => Promise.resolve(supabase.rpc(name, args));
        const { snapshot, payment } = await serverSnapshotOf(order, rpc, credentials());
        const prepaidLines = await reprintPrepaidLines(snapshot, payment, order.dbId ?? null, rpc, credentials());
        const built = receiptReprintData(order, snapshot, payment, {
          storeName, storeAddress, storePhone, storeBizNumber, storeOwnerName, storeWifiSsid, storeWifiPassword,
          cashier: auth.staff?.name ?? '',
        }, prepaidLines);
        if (!built) {
          setBanner({ type: 'error', message: `주문 ${order.id}의 서버 영수증 원본을 확인하지 못해 재발행을 중단했습니다.` });
          return;
        }
        const receipt = await withStampCustomer(built, order, rpc, credentials());
        const printed = await enqueueReceipt(receipt, { displayOverrides: receiptDisplayOverrides(override) });
        setBanner(
          printed
            ? { type: 'success', message: `주문 ${order.id} 영수증을 재발행했습니다.` }
            : { type: 'error', message: `주문 ${order.id} 영수증 재발행에 실패했습니다.` },
        );
      } catch (error) {
        setBanner({ type: 'error', message: error instanceof Error ? error.message : '영수증 재발행 중 오류가 발생했습니다.' });
      }
    });
  };

  // The refund receipt of a refund started here; the refund stands whether it prints or not.
  const printRefundReceipt = (kind: 'cancel' | 'refund', order: QueueOrder, result: RefundAnswer) => {
    if (!isDesktopShell()) return;
    const rpc = (name: string, args: Record<string, unknown>) => Promise.resolve(supabase.rpc(name, args));
    void printRefundReceiptOf(order, result, rpc, credentials(), {
      storeName, storeAddress, storePhone, storeBizNumber, storeOwnerName, storeWifiSsid, storeWifiPassword,
      cashier: auth.staff?.name ?? '',
    }).then((outcome) => {
      const notice = refundReceiptNotice(outcome, kind);
      if (notice) setBanner({ type: 'error', message: notice });
    });
  };

  const bulk = async (kind: ColumnKind, orders: QueueOrder[]) => {
    const question = kind === 'completed' ? `완료 컬럼의 ${orders.length}건을 모두 픽업완료 처리할까요?` : `대기 중인 ${orders.length}건을 모두 준비완료 처리할까요?`;
    if (!window.confirm(question)) return;
    setBulkBusy(kind);
    try {
      if (kind === 'completed') await Promise.all(orders.map((order) => queue.pickupOrder(order.id)));
      else for (const order of orders) markReady(order, true);
    } finally {
      setBulkBusy(null);
    }
  };

  const toggleChannel = async (channel: QueueChannel) => {
    const next = managed.includes(channel) ? managed.filter((c) => c !== channel) : [...QUEUE_CHANNELS.filter((c) => managed.includes(c)), channel];
    const result = await queue.setQueueChannels(next);
    if (!result.success) {
      setBanner({
        type: 'error',
        message: result.error === 'QUEUE_SETTINGS_MANAGER_REQUIRED' ? '표시 채널은 점주 또는 매니저만 변경할 수 있습니다.' : `표시 채널 저장 실패: ${result.error ?? '알 수 없는 오류'}`,
      });
    }
  };

  const onDrop = (kind: ColumnKind, orderId: string) => {
    setDragOver(null);
    const order = queue.orders.find((candidate) => candidate.id === orderId);
    if (order && kind === 'completed' && order.status === 'pending') markReady(order, false);
  };

  const refundAllowed = mayRefund(auth.staff);
  const columns: Array<[ColumnKind, boolean]> =
    layout === 1 ? [[singleView, false]] : layout === 2 ? [['pending', false], ['completed', false]] : [['pending', true], ['app', false], ['completed', false]];

  const autoAcceptControl = (
    <div className="queue-auto-accept">
      <label>
        자동수락(
        <select
          aria-label="자동수락 예상시간"
          value={queue.autoAcceptEstimatedMinutes}
          onChange={(event) => queue.setAutoAcceptEstimatedMinutes(Number(event.target.value))}
        >
          {AUTO_ESTIMATES.map((minutes) => (
            <option key={minutes} value={minutes}>
              {minutes === 0 ? '즉시' : `${minutes}분`}
            </option>
          ))}
        </select>
        )
        <input type="checkbox" role="switch" checked={queue.autoAcceptAppOrders} onChange={(event) => queue.setAutoAcceptAppOrders(event.target.checked)} />
      </label>
      <small>
        {queue.autoAcceptAppOrders
          ? `앱 주문을 즉시 수락하고 예상 시간을 ${queue.autoAcceptEstimatedMinutes === 0 ? '즉시' : `${queue.autoAcceptEstimatedMinutes}분`}로 안내합니다.`
          : '앱 주문을 직접 확인한 뒤 수락합니다.'}
      </small>
    </div>
  );

  return (
    <main className="queue" data-screen="queue">
      <header className="queue-header">
        <h1>주문 대기</h1>
        <div className="queue-layouts">
          {([1, 2, 3] as const).map((cols) => (
            <button key={cols} className={layout === cols ? 'active' : ''} onClick={() => setLayout(cols)}>
              {cols}열
            </button>
          ))}
        </div>
        {layout === 1 && (
          <div className="queue-views">
            <button className={singleView === 'pending' ? 'active' : ''} onClick={() => setSingleView('pending')}>
              대기
            </button>
            <button className={singleView === 'app' ? 'active' : ''} onClick={() => setSingleView('app')}>
              앱오더
            </button>
          </div>
        )}
        <button onClick={() => setPastOpened(true)}>📋 지난 주문</button>
        {auth.staff && isManagerRole(auth.staff.role) && (
          <div className="queue-channel-menu">
            <button onClick={() => setChannelMenuOpen((open) => !open)}>🖥 표시 채널</button>
            {channelMenuOpen && (
              <div className="queue-channel-popup" role="menu">
                <strong>주문 대기에 표시할 채널</strong>
                {QUEUE_CHANNELS.map((channel) => (
                  <label key={channel}>
                    <input type="checkbox" checked={managed.includes(channel)} onChange={() => void toggleChannel(channel)} />
                    {MENU_NAMES[channel]}
                  </label>
                ))}
                <small>체크 해제한 채널의 주문은 보드에 안 뜨고 자동 완료됩니다. (주방 빌지는 그대로 출력)</small>
              </div>
            )}
          </div>
        )}
      </header>

      {banner && (
        <div className={`queue-banner queue-banner-${banner.type}`} role={banner.type === 'error' ? 'alert' : 'status'}>
          {banner.message}
          {banner.type === 'error' && (
            <button aria-label="닫기" onClick={() => setBanner(null)}>
              ×
            </button>
          )}
        </div>
      )}

      <div className={`queue-board queue-cols-${columns.length}`}>
        {columns.map(([kind, withoutApp]) => {
          const orders = columnOrders(kind, withoutApp);
          const column = COLUMNS[kind];
          return (
            <section
              key={kind}
              className={`queue-column${dragOver === kind ? ' queue-drag-over' : ''}`}
              data-column={kind}
              onDragOver={(event) => {
                event.preventDefault();
                setDragOver(kind);
              }}
              onDragLeave={() => setDragOver(null)}
              onDrop={(event) => onDrop(kind, event.dataTransfer.getData('text/plain'))}
            >
              <header className="queue-column-header" style={{ borderColor: column.color }}>
                <h2>
                  {column.label} <span className="queue-count">{orders.length}</span>
                </h2>
                <button disabled={orders.length === 0 || bulkBusy === kind} onClick={() => void bulk(kind, orders)}>
                  {bulkBusy === kind ? '처리 중...' : kind === 'completed' ? '전체 픽업완료' : '전체 준비완료'}
                </button>
                {managed.includes('app') && (kind === 'app' || (kind === 'pending' && layout !== 3)) && autoAcceptControl}
              </header>
              {orders.length === 0 ? (
                <div className="queue-empty">
                  <span>{column.empty[0]}</span>
                  <p>{column.empty[1]}</p>
                </div>
              ) : (
                orders.map((order) => (
                  <OrderCard
                    key={order.dbId ?? order.id}
                    order={order}
                    now={now}
                    expanded={expanded === order.id}
                    busy={busy[order.id] ?? null}
                    refundAllowed={refundAllowed}
                    onToggle={() => setExpanded((current) => (current === order.id ? null : order.id))}
                    onAccept={() => setDialog({ kind: 'estimate', order })}
                    onReady={() => markReady(order, false)}
                    onCancel={() => setDialog({ kind: 'cancel', order })}
                    onPickup={() => void queue.pickupOrder(order.id)}
                    onRefund={() => setDialog({ kind: 'refund', order })}
                    onRecall={() => queue.recallOrderReady(order.id)}
                    onReprintKitchen={() => reprintKitchen(order)}
                    onReprintReceipt={(override) => reprintReceipt(order, override)}
                  />
                ))
              )}
            </section>
          );
        })}
      </div>

      {Object.keys(pagerNotes).length > 0 && (
        <aside className="queue-pager-notes">
          <strong>진동벨 수동 호출 안내</strong>
          {Object.entries(pagerNotes).map(([id, note]) => (
            <p key={id}>{note}</p>
          ))}
          <button onClick={() => setPagerNotes({})}>안내 닫기</button>
        </aside>
      )}

      {dialog?.kind === 'estimate' && (
        <div className="queue-dialog" role="dialog" aria-label="예상시간 설정">
          <h3>예상시간 설정</h3>
          <p>주문 {dialog.order.id}의 제조 예상시간을 선택하세요.</p>
          <div className="queue-dialog-choices">
            {ESTIMATE_CHOICES.map((minutes) => (
              <button
                key={minutes}
                onClick={() => {
                  void queue.updateStatus(dialog.order.id, 'pending', minutes, { silent: true });
                  setDialog(null);
                }}
              >
                {minutes}분
              </button>
            ))}
          </div>
          <button onClick={() => setDialog(null)}>취소</button>
        </div>
      )}
      <PastOrdersDialog open={pastOpened} onClose={() => setPastOpened(false)} {...pastCharges} />
      {(dialog?.kind === 'cancel' || dialog?.kind === 'refund') && (
        <ReasonDialog
          kind={dialog.kind}
          order={dialog.order}
          onClose={() => setDialog(null)}
          onDone={(message, result) => {
            const { kind, order } = dialog;
            setDialog(null);
            setBanner({ type: 'success', message });
            if (!result.alreadyRefunded) printRefundReceipt(result.mode ?? kind, order, result);
          }}
        />
      )}
    </main>
  );
}

interface CardProps {
  order: QueueOrder;
  now: number;
  expanded: boolean;
  busy: string | null;
  refundAllowed: boolean;
  onToggle(): void;
  onAccept(): void;
  onReady(): void;
  onCancel(): void;
  onPickup(): void;
  onRefund(): void;
  onRecall(): void;
  onReprintKitchen(): void;
  onReprintReceipt(override: 'hideNames' | 'totalOnly' | null): void;
}

function OrderCard({ order, now, expanded, busy, refundAllowed, ...act }: CardProps) {
  const since = now - order.statusChangedAt;
  const cancellable = ['pending', 'accepted', 'preparing'].includes(order.dbStatus);
  const stop = (run: () => void) => (event: React.MouseEvent) => {
    event.stopPropagation();
    run();
  };
  const paymentLabel = orderPaymentLabel({
    paymentAmount: order.payment?.amount ?? order.totalAmount,
    inumberAmount: giftVoucherAmount(order.receiptSnapshot),
    hasStampCoupon: usedStampCoupon(undefined, order.receiptSnapshot),
    method: order.payment?.method,
  });
  return (
    <article
      className={`queue-card queue-card-${order.status}`}
      data-order={order.id}
      draggable
      onDragStart={(event) => event.dataTransfer.setData('text/plain', order.id)}
      onClick={act.onToggle}
    >
      <header className="queue-card-header">
        <span>{CHANNEL_ICONS[order.channel] ?? '📦'}</span>
        <strong className="queue-card-number">{order.id}</strong>
        <span className="queue-card-channel">{CHANNEL_NAMES[order.channel] ?? order.channel}</span>
        {order.unconfirmed && <span className="queue-card-unconfirmed">서버 확인 전</span>}
        <span className="queue-card-elapsed" style={{ color: elapsedColor(since) }}>
          ⏱ {elapsedText(since)}
        </span>
      </header>
      <div className="queue-card-place">
        {placeOf(order)}
        {order.requestedPickupMinutes > 0 && <span> ⏰ {order.requestedPickupMinutes}분 후 도착</span>}
      </div>
      {order.status === 'completed' && order.vibrationBellNumber !== null && <p className="queue-card-pager">{pagerCallText(order)}하세요</p>}
      {order.customerRequest && <p className="queue-card-request">📝 {order.customerRequest}</p>}
      <ul className="queue-card-items">
        {order.items.map((item, index) => {
          const parts = item.options.split(',').map((part) => part.trim()).filter(Boolean);
          const temperatures = parts.filter((part) => temperatureOf(part) !== null);
          const others = parts.filter((part) => temperatureOf(part) === null);
          return (
            <li key={index}>
              {temperatures.map((part) => (
                <span key={part} className={`queue-chip queue-chip-${temperatureOf(part)}`}>
                  {part}
                </span>
              ))}
              <span className="queue-item-name">{item.name}</span> <span className="queue-item-qty">x{item.qty}</span>
              {others.length > 0 && (
                <div className="queue-item-options">
                  {others.map((part) => (
                    <span key={part} className="queue-chip">
                      {part}
                    </span>
                  ))}
                </div>
              )}
            </li>
          );
        })}
      </ul>
      {expanded && (
        <div className="queue-card-details">
          <dl>
            <dt>주문 시간</dt>
            <dd>{kstClock(order.createdAt)}</dd>
            <dt>총 경과</dt>
            <dd>{elapsedText(now - order.createdAt)}</dd>
            <dt>금액</dt>
            <dd>{formatWon(order.totalAmount)}원</dd>
            {order.status === 'completed' && (
              <>
                <dt>결제수단</dt>
                <dd>{paymentLabel}</dd>
              </>
            )}
          </dl>
          <div className="queue-card-prints">
            <button disabled={busy !== null} onClick={stop(act.onReprintKitchen)}>
              {busy === 'kitchen' ? '재발행 중...' : '주문서 재발행'}
            </button>
            <button disabled={busy !== null} onClick={stop(() => act.onReprintReceipt(null))}>
              {busy === 'receipt:' ? '출력 중...' : '영수증 출력'}
            </button>
            <button disabled={busy !== null} onClick={stop(() => act.onReprintReceipt('hideNames'))}>
              {busy === 'receipt:hideNames' ? '출력 중...' : '상품명 숨김 출력'}
            </button>
            <button disabled={busy !== null} onClick={stop(() => act.onReprintReceipt('totalOnly'))}>
              {busy === 'receipt:totalOnly' ? '출력 중...' : '합계만 출력'}
            </button>
          </div>
        </div>
      )}
      <footer className="queue-card-actions">
        {order.status === 'pending' ? (
          <>
            {order.channel === 'app' && order.dbStatus === 'pending' && <button onClick={stop(act.onAccept)}>접수</button>}
            <button className="queue-primary" onClick={stop(act.onReady)}>
              완료
            </button>
            {/* Declining an app order is everyone's work; giving back a counter order's money needs the refund right. */}
            {(order.channel === 'app' || refundAllowed) && (
              <button disabled={!cancellable} onClick={stop(act.onCancel)}>
                {order.channel === 'app' ? '거절' : '환불'}
              </button>
            )}
          </>
        ) : (
          <>
            <button className="queue-primary" onClick={stop(act.onPickup)}>
              픽업완료
            </button>
            {refundAllowed && <button onClick={stop(act.onRefund)}>환불</button>}
            <button onClick={stop(act.onRecall)}>재호출</button>
          </>
        )}
      </footer>
    </article>
  );
}
