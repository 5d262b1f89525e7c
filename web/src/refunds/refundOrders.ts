// What the refund dialog knows of an order: the row of the order list mapped
// into the figures it shows (what was paid, what was refunded before, what
// may still be refunded) and the rules for the lines a refund takes.
import { readOrderReceiptSnapshot, type OrderReceiptSnapshot } from '../orders/receiptSnapshot';
import { isPlainObject } from '../rules/values';
import { REFUND_REASON_LABELS } from './reversalRules';
import { orderDisplayNumber } from '../orders/orderNumber';

export const REFUND_REASONS = ['damage', 'quality', 'wrong', 'etc'] as const;
export type RefundReason = (typeof REFUND_REASONS)[number];
export const refundReasonLabel = (reason: string | null | undefined) => (reason && REFUND_REASON_LABELS[reason]) || '환불';

export const METHOD_LABELS: Record<string, string> = {
  card: '카드', cash: '현금', easy: '간편결제', prepaid: '선불카드', store_prepaid: '매장 잔액', mixed: '복합결제', b2b_corporate_point: 'B2B 복지포인트',
};
export const CHANNEL_LABELS: Record<string, string> = { pos: 'POS', kiosk: '키오스크', app: '앱', table: '웹 주문' };
export const STATUS_LABELS: Record<string, string> = {
  pending: '대기', accepted: '접수', preparing: '제조중', ready: '준비완료', completed: '픽업완료', cancelled: '취소됨', refunded: '환불됨',
};
export const methodLabel = (method: string | null) => (method && METHOD_LABELS[method]) || '결제';
export const channelLabel = (channel: string) => CHANNEL_LABELS[channel] ?? '기타';
export const statusLabel = (status: string) => STATUS_LABELS[status] ?? status;

export const BEFORE_PICKUP = ['pending', 'accepted', 'preparing'];
export const CLOSED = ['cancelled', 'refunded'];

export interface RefundHistoryEntry {
  cancelledAt: string;
  requestedAmount: number;
  remainAmount: number | null;
  reviseTypeCode: '40' | '32';
  reason: string | null;
  refundReason: RefundReason | null;
  reasonMemo: string | null;
  refundItems: { orderItemId: string | null; menuName: string; quantity: number; amount: number }[];
}

export interface RefundOrderItem {
  id: string;
  menuName: string;
  quantity: number;
  unitPrice: number;
  totalPrice: number;
  refundedQuantity: number;
  refundableQuantity: number;
}

export interface RefundOrder {
  id: string;
  orderNumber: string;
  totalAmount: number;
  createdAt: string;
  refundStatus: string;
  status: string;
  channel: string;
  paymentMethod: string | null;
  paymentAmount: number;
  paidAt: string | null;
  history: RefundHistoryEntry[];
  refundedAmount: number;
  remainingAmount: number;
  hasTerminalPayment: boolean;
  items: RefundOrderItem[];
  cardName: string | null;
  cardNo: string | null;
  approvalNo: string | null;
  paymentCardInfo: Record<string, unknown> | null;
  receiptSnapshot: OrderReceiptSnapshot | null;
}

const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const textOrNull = (value: unknown) => (typeof value === 'string' && value.trim() ? value : null);

function historyOf(payment: Record<string, unknown> | null, now: string): RefundHistoryEntry[] {
  const raw = isPlainObject(payment?.kicc_raw_response) ? payment.kicc_raw_response : null;
  const list = Array.isArray(raw?.cancel_history) ? raw.cancel_history : [];
  return list
    .filter(isPlainObject)
    .map((entry) => ({
      cancelledAt: textOrNull(entry.cancelled_at) ?? now,
      requestedAmount: num(Number(entry.requested_amount ?? 0)),
      remainAmount: typeof entry.remain_amount === 'number' ? entry.remain_amount : null,
      reviseTypeCode: entry.revise_type_code === '40' ? ('40' as const) : ('32' as const),
      reason: textOrNull(entry.reason),
      refundReason: REFUND_REASONS.includes(entry.refund_reason as RefundReason) ? (entry.refund_reason as RefundReason) : null,
      reasonMemo: textOrNull(entry.reason_memo),
      refundItems: (Array.isArray(entry.refund_items) ? entry.refund_items : []).filter(isPlainObject).map((item) => ({
        orderItemId: textOrNull(item.order_item_id),
        menuName: textOrNull(item.menu_name) ?? '메뉴',
        quantity: num(item.quantity),
        amount: num(item.amount),
      })),
    }))
    .sort((a, b) => Date.parse(b.cancelledAt) - Date.parse(a.cancelledAt));
}

function cardInfoHasTerminal(info: Record<string, unknown>): boolean {
  return (
    isPlainObject(info.kicc_terminal) ||
    isPlainObject(info.cash_receipt) ||
    (Array.isArray(info.cash_receipts) && info.cash_receipts.length > 0) ||
    (Boolean(textOrNull(info.approval_no)) && Boolean(textOrNull(info.transaction_id)) && Boolean(textOrNull(info.transaction_date)))
  );
}

function splitHasTerminal(split: unknown): boolean {
  if (!isPlainObject(split) || !isPlainObject(split.card_info)) return false;
  const info = split.card_info;
  return isPlainObject(info.kicc_terminal) || Boolean(textOrNull(info.approval_no)) || isPlainObject(info.cash_receipt) || (Array.isArray(info.cash_receipts) && info.cash_receipts.length > 0);
}

/** A row of `pos_list_order_rows` as the refund dialog shows it. */
export function refundOrderFromRow(row: Record<string, unknown>, now = new Date().toISOString()): RefundOrder {
  const payments = Array.isArray(row.payments) ? row.payments : isPlainObject(row.payments) ? [row.payments] : [];
  const payment = isPlainObject(payments[0]) ? payments[0] : null;
  const total = num(row.total);
  const cardInfo = isPlainObject(payment?.card_info) ? payment.card_info : null;
  const terminal = isPlainObject(cardInfo?.kicc_terminal) ? cardInfo.kicc_terminal : null;
  const history = historyOf(payment, now);
  const paymentAmount = typeof payment?.amount === 'number' ? payment.amount : total;
  const refundedByItem = new Map<string, number>();
  for (const entry of history) {
    for (const item of entry.refundItems) if (item.orderItemId) refundedByItem.set(item.orderItemId, (refundedByItem.get(item.orderItemId) ?? 0) + item.quantity);
  }
  const pick = (...values: unknown[]) => values.map(textOrNull).find((value) => value !== null) ?? null;
  const refundedAmount = history.reduce((sum, entry) => sum + Math.max(0, entry.requestedAmount), 0);
  return {
    id: String(row.id ?? ''),
    orderNumber: orderDisplayNumber(row),
    totalAmount: total,
    createdAt: String(row.created_at ?? ''),
    refundStatus: textOrNull(row.refund_status) ?? 'none',
    status: String(row.status ?? ''),
    channel: String(row.channel ?? ''),
    paymentMethod: textOrNull(payment?.method),
    paymentAmount,
    paidAt: textOrNull(payment?.paid_at),
    history,
    refundedAmount,
    // The payment row keeps what was paid; what is left is that less every refund of it.
    remainingAmount: Math.max(0, paymentAmount - refundedAmount),
    hasTerminalPayment:
      (cardInfo !== null && cardInfoHasTerminal(cardInfo)) || (Array.isArray(cardInfo?.split_payments) && cardInfo.split_payments.some(splitHasTerminal)),
    items: (Array.isArray(row.order_items) ? row.order_items : []).filter(isPlainObject).map((item) => {
      const quantity = num(item.quantity);
      const refunded = refundedByItem.get(String(item.id)) ?? 0;
      return {
        id: String(item.id ?? ''),
        menuName: String(item.menu_name ?? ''),
        quantity,
        unitPrice: num(item.unit_price),
        totalPrice: num(item.total_price),
        refundedQuantity: refunded,
        refundableQuantity: Math.max(0, quantity - refunded),
      };
    }),
    cardName: pick(terminal?.card_name, cardInfo?.card_name, cardInfo?.cardName),
    cardNo: pick(terminal?.card_no, cardInfo?.card_no, cardInfo?.cardNo),
    approvalNo: pick(terminal?.approval_no, cardInfo?.approvalNo, cardInfo?.approval_no),
    paymentCardInfo: cardInfo,
    receiptSnapshot: readOrderReceiptSnapshot(row.receipt_snapshot),
  };
}

export type Selection = Record<string, { checked: boolean; quantity: number }>;

/** Every item with something left to refund, at all of it. */
export function freshSelection(order: RefundOrder): Selection {
  return Object.fromEntries(order.items.map((item) => [item.id, { checked: item.refundableQuantity > 0, quantity: item.refundableQuantity }]));
}

export interface RefundLine {
  orderItemId: string;
  menuName: string;
  quantity: number;
  amount: number;
}

export function refundLines(order: RefundOrder, selection: Selection, mode: 'full' | 'partial'): RefundLine[] {
  return order.items.flatMap((item) => {
    const quantity = mode === 'full' ? item.refundableQuantity : selection[item.id]?.checked ? selection[item.id]!.quantity : 0;
    return quantity > 0 ? [{ orderItemId: item.id, menuName: item.menuName, quantity, amount: quantity * item.unitPrice }] : [];
  });
}

/**
 * The money a refund sends. A whole refund sends what is left of the order.
 * A part sends its lines' amounts less their share of the order's discount
 * (what the lines list above what was paid), rounded down, and never more
 * than is left: the lines at their list prices can come to more than was paid.
 */
export function refundAmount(order: RefundOrder, lines: RefundLine[], full: boolean): number {
  if (full) return order.remainingAmount;
  const listed = lines.reduce((sum, line) => sum + line.amount, 0);
  const listPrice = order.items.reduce((sum, item) => sum + item.quantity * item.unitPrice, 0);
  const paid = Math.max(0, order.paymentAmount);
  const share = listPrice > paid ? Math.floor((listed * paid) / listPrice) : listed;
  return Math.max(0, Math.min(order.remainingAmount, share));
}

/** A selection that covers every refundable quantity counts as full, whatever the tab. */
export function isFullSelection(order: RefundOrder, selection: Selection, lines: RefundLine[], mode: 'full' | 'partial'): boolean {
  if (lines.length === 0) return false;
  return order.items.every((item) => {
    const chosen = mode === 'full' ? item.refundableQuantity : selection[item.id]?.checked ? selection[item.id]!.quantity : 0;
    return chosen === item.refundableQuantity;
  });
}

/** Why the order may be refunded only in full, or null when a partial refund is possible. */
export function partialRefusal(order: RefundOrder): string | null {
  if (order.hasTerminalPayment) return '단말 결제는 부분환불을 지원하지 않습니다';
  if (BEFORE_PICKUP.includes(order.status)) return '픽업 전 주문은 전액 취소만 가능합니다';
  if (order.channel === 'app') return '앱(온라인) 결제는 전액 환불만 가능합니다';
  return null;
}

export function initialMode(order: RefundOrder): 'full' | 'partial' {
  if (partialRefusal(order)) return 'full';
  return order.remainingAmount === order.totalAmount ? 'full' : 'partial';
}

export function clampQuantity(item: RefundOrderItem, quantity: number): number {
  return Math.min(item.refundableQuantity, Math.max(1, Math.trunc(quantity) || 1));
}

export type PeriodPreset = 'today' | 'week' | 'month30' | 'custom';
const DAY_MS = 86_400_000;
const KST_MS = 9 * 3_600_000;

/** Midnight in Korea of the given day ("YYYY-MM-DD"), or of today. */
function koreaMidnight(now: number, date?: string): number {
  if (date && /^\d{4}-\d{2}-\d{2}$/.test(date)) return Date.parse(`${date}T00:00:00Z`) - KST_MS;
  return Math.floor((now + KST_MS) / DAY_MS) * DAY_MS - KST_MS;
}

/** The period searched, as ISO texts; no end is null. */
export function periodRange(preset: PeriodPreset, now: number, start?: string, end?: string): { start: string; end: string | null } {
  const today = koreaMidnight(now);
  const iso = (time: number) => new Date(time).toISOString();
  if (preset === 'week') return { start: iso(today - 6 * DAY_MS), end: null };
  if (preset === 'month30') return { start: iso(today - 29 * DAY_MS), end: null };
  if (preset === 'custom' && start && /^\d{4}-\d{2}-\d{2}$/.test(start)) {
    const last = end && /^\d{4}-\d{2}-\d{2}$/.test(end) ? end : start;
    return { start: iso(koreaMidnight(now, start)), end: iso(koreaMidnight(now, last) + DAY_MS) };
  }
  return { start: iso(today), end: null };
}

/** Whether a change of the preset searches at once: "기간 지정" waits for its dates. */
export function presetSearches(previous: PeriodPreset, next: PeriodPreset): boolean {
  return next !== 'custom' || previous === 'custom';
}

/**
 * Whether the refund button may open the confirmation. An order paid 0 won (a
 * reward drink) is reversed whole with no money moved.
 */
export function canRefund(order: RefundOrder | null, amount: number, reason: string | null, memo: string, full = false): boolean {
  if (!order || !reason) return false;
  const nothingPaid = full && order.paymentAmount === 0 && order.refundStatus !== 'full' && !CLOSED.includes(order.status);
  if (amount <= 0 && !nothingPaid) return false;
  if (order.hasTerminalPayment && order.refundedAmount > 0) return false;
  return reason !== 'etc' || memo.trim() !== '';
}
