// Past orders: the period windows in Korea time, the finished orders and the
// prepaid charges as the dialog shows them, the search over both, and the
// refund events of an order for reprinting their receipts.
import { pagerNumberLabel, queueOrderFromRow, type QueueOrder } from '../orders/queueOrder';
import { addDaysToDateKey, kstDateKey, kstDayStart, shiftMonthKey } from '../rules/kstDates';
import { isPlainObject } from '../rules/values';
import type { ActionMessage, ChargeCancelOutcome, PrepaidChargeActions, StorePrepaidCharge } from '../prepaid/usePrepaidChargeActions';

export type PastPeriod = 'today' | 'week' | 'month30' | 'month' | 'custom';
export const PERIOD_LABELS: Record<PastPeriod, string> = { today: '오늘', week: '최근 7일', month30: '최근 30일', month: '월별', custom: '기간 지정' };
export type PastStatus = 'completed' | 'cancelled' | 'refunded';
export const STATUS_LABELS: Record<PastStatus, string> = { completed: '완료', cancelled: '취소', refunded: '환불' };

export interface PeriodChoice {
  period: PastPeriod;
  /** "YYYY-MM", for the month period. */
  month: string;
  customStart: string;
  customEnd: string;
}

/** The window of the period: a start and an end, or an open end. */
export function pastWindow(choice: PeriodChoice, now: Date | number = Date.now()): { start: string; end: string | null } {
  const today = kstDateKey(now);
  switch (choice.period) {
    case 'today':
      return { start: kstDayStart(today), end: null };
    case 'week':
      return { start: kstDayStart(addDaysToDateKey(today, -6)), end: null };
    case 'month30':
      return { start: kstDayStart(addDaysToDateKey(today, -29)), end: null };
    case 'month': {
      return { start: kstDayStart(`${choice.month}-01`), end: kstDayStart(`${shiftMonthKey(choice.month, 1)}-01`) };
    }
    case 'custom': {
      const start = choice.customStart || today;
      if (choice.customEnd) return { start: kstDayStart(start), end: kstDayStart(addDaysToDateKey(choice.customEnd, 1)) };
      if (choice.customStart) return { start: kstDayStart(start), end: kstDayStart(addDaysToDateKey(start, 1)) };
      return { start: kstDayStart(start), end: null };
    }
  }
}

export interface PastOrder {
  /** The order as the queue's refund and receipts take it (status "completed"). */
  order: QueueOrder;
  id: string;
  orderNumber: string;
  status: PastStatus;
  subtotal: number;
  discount: number;
  totalAmount: number;
  createdAt: string;
  userName: string | null;
  userPhone: string | null;
  stampCouponIds: unknown;
  inumberAmount: number;
}

const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);
const amount = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : Number(value) || 0);

/** Where a past order went: "매장/진동벨 7번", "테이블 3", "웹 주문", "포장" or "매장". */
export function pastOrderPlace(past: PastOrder): string {
  const order = past.order;
  const base = order.pickupType === 'takeout' ? '포장' : '매장';
  if (order.vibrationBellNumber !== null) return `${base}/${pagerNumberLabel(order.vibrationBellNumber)}`;
  if (order.tableNumber) return `테이블 ${order.tableNumber}`;
  if (order.pickupType === 'table') return '웹 주문';
  return base;
}

export function pastOrderFromRow(row: Record<string, unknown>): PastOrder | null {
  const status = row.status;
  if (status !== 'completed' && status !== 'cancelled' && status !== 'refunded') return null;
  const user = Array.isArray(row.users) && isPlainObject(row.users[0]) ? row.users[0] : null;
  const order = { ...queueOrderFromRow(row), status: 'completed' as const };
  return {
    order,
    id: String(row.id ?? ''),
    orderNumber: order.id,
    status,
    subtotal: amount(row.subtotal),
    discount: amount(row.discount),
    totalAmount: amount(row.total),
    createdAt: typeof row.created_at === 'string' ? row.created_at : '',
    userName: text(user?.name) ?? text(row.customer_name),
    userPhone: text(user?.phone) ?? text(row.customer_phone),
    stampCouponIds: row.used_stamp_coupon ?? row.stamp_coupon_ids,
    inumberAmount: amount(row.inumber_amount),
  };
}

export interface PrepaidCharge {
  id: string;
  amount: number;
  balanceAfter: number;
  createdAt: string;
  paymentMethod: string | null;
  approvalNo: string | null;
  cardNo: string | null;
  cardName: string | null;
  acquirer: string | null;
  reason: string | null;
  userName: string | null;
  userPhone: string | null;
  customerNumber: string | null;
  reversesTransactionId: string | null;
  refundedAt: string | null;
  balanceAfterRefund: number | null;
}

const storeChargeOf = (charge: PrepaidCharge): StorePrepaidCharge => ({
  id: charge.id,
  amount: charge.amount,
  paymentMethod: charge.paymentMethod,
  approvalNo: charge.approvalNo,
  customerName: charge.userName,
  customerPhone: charge.userPhone,
  customerNumber: charge.customerNumber,
  chargedAt: charge.createdAt,
});

/** The prepaid area's charge actions, taking the past orders' charges. */
export function pastChargeActions(actions: PrepaidChargeActions): {
  cancelCharge(charge: PrepaidCharge, reason: string): Promise<ChargeCancelOutcome | null>;
  reprintChargeRefund(charge: PrepaidCharge): Promise<ActionMessage>;
} {
  return {
    cancelCharge: (charge, reason) => actions.cancel(storeChargeOf(charge), reason),
    reprintChargeRefund: (charge) =>
      actions.reprintRefund(
        storeChargeOf(charge),
        charge.refundedAt ? { refundedAt: charge.refundedAt, balanceAfter: charge.balanceAfterRefund } : null,
        '원 환불 정보를 찾지 못했습니다. 지난 주문을 새로고침해 주세요.',
      ),
  };
}

function chargeOf(row: Record<string, unknown>): PrepaidCharge {
  return {
    id: String(row.id ?? ''),
    amount: amount(row.amount),
    balanceAfter: amount(row.balance_after),
    createdAt: typeof row.created_at === 'string' ? row.created_at : '',
    paymentMethod: text(row.payment_method),
    approvalNo: text(row.approval_no),
    cardNo: text(row.card_no),
    cardName: text(row.card_name),
    acquirer: text(row.acquirer),
    reason: text(row.reason),
    userName: text(row.user_name),
    userPhone: text(row.user_phone),
    customerNumber: text(row.customer_number),
    reversesTransactionId: null,
    refundedAt: null,
    balanceAfterRefund: null,
  };
}

/** The charges among the rows, each marked reversed by the first row that reverses it. */
export function chargesOf(rows: readonly Record<string, unknown>[]): PrepaidCharge[] {
  const charges = rows.filter((row) => (row.type ?? row.kind) === 'charge').map(chargeOf);
  markReversals(charges, rows);
  return charges;
}

/** Marks the charges the rows reverse; answers whether every charge is matched. */
export function markReversals(charges: PrepaidCharge[], rows: readonly Record<string, unknown>[]): boolean {
  const byId = new Map(charges.map((charge) => [charge.id, charge]));
  for (const row of rows) {
    const target = typeof row.reverses_transaction_id === 'string' ? byId.get(row.reverses_transaction_id) : undefined;
    if (!target || target.reversesTransactionId) continue;
    target.reversesTransactionId = String(row.id ?? target.id);
    target.refundedAt = typeof row.created_at === 'string' ? row.created_at : null;
    target.balanceAfterRefund = row.balance_after === null || row.balance_after === undefined ? null : amount(row.balance_after);
  }
  return charges.every((charge) => charge.reversesTransactionId !== null);
}

// ---- Search ----

const digitsOf = (value: string) => value.replace(/\D/g, '');

/** Four digits match a phone's last four; more (or fewer) digits match anywhere in it. */
export function phoneMatches(query: string, phone: string | null | undefined): boolean {
  const digits = digitsOf(query);
  if (!digits || !phone) return false;
  const phoneDigits = digitsOf(phone);
  return digits.length === 4 ? phoneDigits.endsWith(digits) : phoneDigits.includes(digits);
}

const contains = (value: string | null | undefined, query: string) => Boolean(value && value.toLowerCase().includes(query));

export function orderMatches(past: PastOrder, rawQuery: string): boolean {
  const query = rawQuery.trim().toLowerCase();
  if (!query) return true;
  const payment = past.order.payment;
  return (
    contains(past.orderNumber, query) ||
    contains(payment?.approvalNo, query) ||
    contains(payment?.cardNo, query) ||
    past.order.items.some((item) => contains(item.name, query)) ||
    contains(past.userName, query) ||
    String(past.totalAmount).includes(query) ||
    phoneMatches(query, past.userPhone)
  );
}

export const PREPAID_METHOD_LABELS: Record<string, string> = { cash: '현금', card: '카드', easy: '간편결제', transfer: '계좌이체' };
export const prepaidMethodLabel = (method: string | null) => (method ? (PREPAID_METHOD_LABELS[method] ?? method) : '-');

export function chargeMatches(charge: PrepaidCharge, rawQuery: string): boolean {
  const query = rawQuery.trim().toLowerCase();
  if (!query) return true;
  return (
    contains(charge.userName, query) ||
    contains(charge.reason, query) ||
    contains(prepaidMethodLabel(charge.paymentMethod), query) ||
    String(charge.amount).includes(query) ||
    phoneMatches(query, charge.userPhone)
  );
}

// ---- Refund events ----

export interface RefundEvidence {
  kind: string;
  amount: number;
  approvalNo: string | null;
  transactionId: string | null;
  transactionDate: string | null;
}

export interface RefundEvent {
  eventId: string;
  refundedAt: string;
  amount: number;
  reason: string;
  reasonMemo: string | null;
  paymentCancelId: string | null;
  isFull: boolean;
  requiresManualReconciliation: boolean;
  items: Array<{ orderItemId: string | null; name: string; quantity: number; amount: number }>;
  refundApprovalNo: string | null;
  refundTransactionId: string | null;
  refundTransactionDate: string | null;
  refundEvidence: RefundEvidence[];
}

const list = (value: unknown) => (Array.isArray(value) ? value.filter(isPlainObject) : []);

/** The events of the answer, in its order; entries without an id or a refund time are dropped. */
export function refundEventsOf(data: unknown): RefundEvent[] {
  return list(data)
    .filter((row) => text(row.event_id) && text(row.refunded_at))
    .map((row) => ({
      eventId: String(row.event_id),
      refundedAt: String(row.refunded_at),
      amount: Math.max(0, amount(row.amount)),
      reason: text(row.reason) ?? 'etc',
      reasonMemo: text(row.reason_memo),
      paymentCancelId: text(row.payment_cancel_id),
      isFull: row.is_full === true,
      requiresManualReconciliation: row.requires_manual_reconciliation === true,
      items: list(row.items).map((item) => ({
        orderItemId: text(item.order_item_id),
        name: text(item.name) ?? text(item.menu_name) ?? '상품',
        quantity: Math.max(1, amount(item.quantity)),
        amount: Math.max(0, amount(item.amount)),
      })),
      refundApprovalNo: text(row.refund_approval_no),
      refundTransactionId: text(row.refund_transaction_id),
      refundTransactionDate: text(row.refund_transaction_date),
      refundEvidence: list(row.refund_evidence).map((entry) => ({
        kind: text(entry.kind) ?? 'provider_cancel',
        amount: Math.max(0, amount(entry.amount)),
        approvalNo: text(entry.approval_no),
        transactionId: text(entry.transaction_id),
        transactionDate: text(entry.transaction_date),
      })),
    }));
}

/** "환불 n": the first event of the answer carries the highest number. */
export const refundEventNumber = (index: number, count: number) => count - index;

const EVIDENCE_LABELS: Record<string, string> = { card_d4: '카드', cash_receipt_cancel: '현금영수증' };
const won = (value: number) => `${value.toLocaleString('en-US')}원`;

/** The extra lines of a reprinted refund receipt: the cancel id and each evidence entry. */
export function refundEventLines(event: RefundEvent): string[] {
  const lines = event.paymentCancelId ? [`환불 추적번호: ${event.paymentCancelId}`] : [];
  event.refundEvidence.forEach((entry, index) => {
    const label = EVIDENCE_LABELS[entry.kind] ?? 'PG';
    if (entry.amount > 0) lines.push(`${label} 취소 ${index + 1}: ${won(entry.amount)}`);
    if (entry.approvalNo) lines.push(`${label} 환불 승인번호: ${entry.approvalNo}`);
    if (entry.transactionId) lines.push(`${label} 환불 거래번호: ${entry.transactionId}`);
  });
  return lines;
}

// ---- Revert ----

export function revertFailureText(code: string | null | undefined): string {
  const value = code ?? '';
  if (value.includes('POS_ORDER_READ_PROOF_REQUIRED') || value.includes('ORDER_MUTATION_PROOF_REQUIRED')) {
    return '로그인 또는 POS 단말 인증이 만료되었습니다. 다시 로그인한 뒤 시도해 주세요.';
  }
  if (value.includes('ORDER_STATUS_TRANSITION_NOT_ALLOWED') || value.includes('ORDER_ALREADY_CLOSED')) {
    return '주문 상태가 이미 변경되어 완료 목록으로 되돌릴 수 없습니다. 목록을 새로고침해 주세요.';
  }
  if (value.includes('ORDER_NOT_FOUND_OR_STORE_MISMATCH') || value === 'ORDER_NOT_FOUND') {
    return '해당 주문을 현재 매장에서 찾지 못했습니다. 목록을 새로고침해 주세요.';
  }
  return value || '되돌리기에 실패했습니다. 잠시 후 다시 시도해 주세요.';
}

/** "03/14 09:05": month/day and time in Korea. */
export function pastTimeText(iso: string): string {
  const ms = Date.parse(iso);
  if (!Number.isFinite(ms)) return '';
  const kst = new Date(ms + 9 * 3_600_000).toISOString();
  return `${kst.slice(5, 7)}/${kst.slice(8, 10)} ${kst.slice(11, 16)}`;
}
