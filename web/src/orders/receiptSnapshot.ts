// The receipt snapshot the database keeps with every stored order (version
// 2), read defensively: every later view of the order's payment, every
// reprint and every refund receipt is made from it. Also the names of payment
// methods as receipts and screens show them, and Korean times with weekdays.
import { gifticonReceiptLines, readReceiptSnapshot, wholeWon, type ReceiptSnapshot } from '../rules/receiptSnapshot';
import { isFiniteNumber, isPlainObject } from '../rules/values';
import { cashReceiptLines, cashReceiptsOfCardInfo } from '../rules/cashReceiptLines';
import { orderDisplayNumber } from './orderNumber';

export interface SnapshotPayment {
  id: string;
  method: string;
  amount: number;
  paid_at: string | null;
  status: string | null;
  pg_provider: string | null;
  pg_cno: string | null;
  card_info: Record<string, unknown> | null;
}

export interface StampReceipt {
  added: number;
  coupons_issued: number;
  current_count: number | null;
  target_count: number | null;
  is_completed: boolean;
  is_backfilled: boolean;
}

export interface PostpayStampClaim {
  claim_code: string | null;
  status: 'active' | 'claimed' | 'expired' | 'revoked';
  eligible_count: number;
  remaining_count: number;
  claimed_count: number;
  issued_at: string | null;
  expires_at: string | null;
  claimed_at: string | null;
  claimed_by: string | null;
}

export interface OrderReceiptSnapshot {
  version: 2;
  order_id: string;
  order_number: string;
  display_number: string | null;
  captured_at: string;
  pricing: ReceiptSnapshot;
  coupon: Record<string, unknown> | null;
  discount_evidence: Record<string, unknown> | null;
  card_info: Record<string, unknown> | null;
  payments: SnapshotPayment[];
  stamp_receipt: StampReceipt | null;
  postpay_stamp_claim: PostpayStampClaim | null;
  is_backfilled: boolean;
}

const trimmedOrNull = (value: unknown): string | null => {
  const text = typeof value === 'string' ? value.trim() : '';
  return text ? text : null;
};
const recordOrNull = (value: unknown) => (isPlainObject(value) ? value : null);
/** Stamp counts: a finite number cut to a whole number, at least 0; anything else 0. */
const wholeCount = (value: unknown) => (isFiniteNumber(value) ? Math.max(0, Math.trunc(value)) : 0);
const countOrNull = (value: unknown) => (isFiniteNumber(value) ? Math.trunc(value) : null);

function readPayment(value: unknown): SnapshotPayment | null {
  if (!isPlainObject(value)) return null;
  const id = trimmedOrNull(value.id);
  const method = trimmedOrNull(value.method);
  if (!id || !method) return null;
  return {
    id,
    method,
    amount: isFiniteNumber(value.amount) ? wholeWon(value.amount) : 0,
    paid_at: trimmedOrNull(value.paid_at),
    status: trimmedOrNull(value.status),
    pg_provider: trimmedOrNull(value.pg_provider),
    pg_cno: trimmedOrNull(value.pg_cno),
    card_info: recordOrNull(value.card_info),
  };
}

function readStampReceipt(value: unknown): StampReceipt | null {
  if (!isPlainObject(value)) return null;
  return {
    added: wholeCount(value.added),
    coupons_issued: wholeCount(value.coupons_issued),
    current_count: countOrNull(value.current_count),
    target_count: countOrNull(value.target_count),
    is_completed: value.is_completed === true,
    is_backfilled: value.is_backfilled === true,
  };
}

const CLAIM_CODE = /^[0-9A-F]{6}-[0-9A-F]{6}-[0-9A-F]{6}$/;
const CLAIM_STATUSES = ['active', 'claimed', 'expired', 'revoked'] as const;

/** A post-payment stamp claim, or null when it is not a record or has another status. */
export function readPostpayStampClaim(value: unknown): PostpayStampClaim | null {
  if (!isPlainObject(value) || !(CLAIM_STATUSES as readonly unknown[]).includes(value.status)) return null;
  const code = typeof value.claim_code === 'string' ? value.claim_code.trim().toUpperCase() : '';
  return {
    claim_code: CLAIM_CODE.test(code) ? code : null,
    status: value.status as PostpayStampClaim['status'],
    eligible_count: wholeCount(value.eligible_count),
    remaining_count: wholeCount(value.remaining_count),
    claimed_count: wholeCount(value.claimed_count),
    issued_at: trimmedOrNull(value.issued_at),
    expires_at: trimmedOrNull(value.expires_at),
    claimed_at: trimmedOrNull(value.claimed_at),
    claimed_by: trimmedOrNull(value.claimed_by),
  };
}

/** The snapshot of a value's `receipt_snapshot` (or of the value itself), or null. */
export function readOrderReceiptSnapshot(value: unknown): OrderReceiptSnapshot | null {
  if (!isPlainObject(value)) return null;
  const source = isPlainObject(value.receipt_snapshot) ? value.receipt_snapshot : value;
  if (source.version !== 2) return null;
  const orderId = trimmedOrNull(source.order_id);
  const orderNumber = trimmedOrNull(source.order_number);
  const capturedAt = trimmedOrNull(source.captured_at);
  const pricing = readReceiptSnapshot(source.pricing);
  if (!orderId || !orderNumber || !capturedAt || !pricing) return null;
  return {
    version: 2,
    order_id: orderId,
    order_number: orderNumber,
    display_number: trimmedOrNull(source.display_number),
    captured_at: capturedAt,
    pricing,
    coupon: recordOrNull(source.coupon),
    discount_evidence: recordOrNull(source.discount_evidence),
    card_info: recordOrNull(source.card_info),
    payments: (Array.isArray(source.payments) ? source.payments : []).map(readPayment).filter((p) => p !== null),
    stamp_receipt: readStampReceipt(source.stamp_receipt),
    postpay_stamp_claim: readPostpayStampClaim(source.postpay_stamp_claim),
    is_backfilled: source.is_backfilled === true,
  };
}

// ---------------------------------------------------------------- labels

const METHOD_LABELS: Record<string, string> = {
  card: '신용카드',
  cash: '현금',
  easy: '간편결제',
  prepaid: '선불카드',
  store_prepaid: '매장 잔액',
  mixed: '복합결제',
  employee: '사번결제',
};

export function paymentMethodLabel(method: string | null | undefined): string {
  return (method && Object.hasOwn(METHOD_LABELS, method) ? METHOD_LABELS[method] : undefined) ?? '결제수단 미확인';
}

export interface OrderPaymentFacts {
  paymentAmount: number;
  inumberAmount: number;
  hasStampCoupon: boolean;
  method: string | null | undefined;
}

/** "기프티콘" or "스탬프 쿠폰" for a zero payment covered by them, else the method's label. */
export function orderPaymentLabel(facts: OrderPaymentFacts): string {
  if (facts.paymentAmount === 0) {
    if (facts.inumberAmount > 0) return '기프티콘';
    if (facts.hasStampCoupon) return '스탬프 쿠폰';
  }
  return paymentMethodLabel(facts.method);
}

/** The gift voucher amount the order used, from its evidence, else its pricing. */
export function giftVoucherAmount(snapshot: OrderReceiptSnapshot | null): number {
  if (!snapshot) return 0;
  const evidence = snapshot.discount_evidence;
  if (evidence && isFiniteNumber(evidence.inumber_amount)) return Math.round(evidence.inumber_amount);
  return snapshot.pricing.gifticon?.usedAmount ?? 0;
}

export function usedStampCoupon(stampCouponIds: unknown, snapshot: OrderReceiptSnapshot | null): boolean {
  if (stampCouponIds === true || (Array.isArray(stampCouponIds) && stampCouponIds.length > 0)) return true;
  return snapshot?.pricing.discountLines.some((line) => line.label.trim() === '스탬프 쿠폰' && line.amount > 0) ?? false;
}

// ---------------------------------------------------------------- Korean times

const KST_OFFSET_MS = 9 * 60 * 60 * 1000;
const WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];

function kstParts(time: unknown): { date: string; clock: string; weekday: string } | null {
  const ms = typeof time === 'string' || typeof time === 'number' || time instanceof Date ? new Date(time).getTime() : NaN;
  if (!Number.isFinite(ms)) return null;
  const shifted = new Date(ms + KST_OFFSET_MS);
  const iso = shifted.toISOString();
  return { date: iso.slice(0, 10), clock: iso.slice(11, 16), weekday: WEEKDAYS[shifted.getUTCDay()]! };
}

/** "2025-01-01 (수)09:00" in Korea time; empty for an unreadable time. */
export function koreanDateTimeWithWeekday(time: unknown): string {
  const parts = kstParts(time);
  return parts ? `${parts.date} (${parts.weekday})${parts.clock}` : '';
}

// ---------------------------------------------------------------- reprints

export function stampReceiptLines(receipt: StampReceipt | null): string[] {
  if (!receipt || receipt.added <= 0) return [];
  const { added, current_count: current, target_count: target } = receipt;
  const lines = [
    !receipt.is_backfilled && current !== null && target !== null && target > 0
      ? `스탬프 적립: +${added}개 (누적 ${current}/${target})`
      : `스탬프 적립: +${added}개 (과거 거래)`,
  ];
  if (receipt.is_completed || receipt.coupons_issued > 0) {
    lines.push(
      receipt.coupons_issued > 1
        ? `[쿠폰] 스탬프 보상 쿠폰 ${receipt.coupons_issued}장이 발급되었습니다`
        : '[쿠폰] 스탬프 보상 쿠폰이 발급되었습니다',
    );
  }
  return lines;
}

export function postpayClaimLines(claim: PostpayStampClaim | null): string[] {
  if (!claim || claim.status !== 'claimed') return [];
  const lines = [`사후 스탬프 적립 완료: ${claim.claimed_count}개`];
  if (claim.claimed_by) lines.push(`처리 직원: ${claim.claimed_by}`);
  const at = kstParts(claim.claimed_at);
  if (claim.claimed_at && at) lines.push(`처리 시각: ${at.date} ${at.clock} (KST)`);
  return lines;
}

export interface ReprintItem {
  name: string;
  qty: number;
  price: number;
  unit_price: number;
  discount: 0;
  options?: string;
}

export interface ReprintData {
  evidenceKey: string;
  orderId: string;
  orderNumber: string;
  paidAt: string;
  pricing: ReceiptSnapshot;
  items: ReprintItem[];
  cardInfo: Record<string, unknown> | null;
  payments: SnapshotPayment[];
  detailLines: string[];
}

const TEMPERATURES = ['HOT', 'ICE', '아이스', '핫'];

/** The cash receipts the order's card information keeps, then the gift voucher's lines. */
export function snapshotPaymentLines(snapshot: OrderReceiptSnapshot): string[] {
  const cardInfo = snapshot.card_info ?? snapshot.payments.find((payment) => payment.card_info)?.card_info ?? null;
  return [...cashReceiptLines(cashReceiptsOfCardInfo(cardInfo)), ...gifticonReceiptLines(snapshot.pricing.gifticon)];
}

/**
 * The data of a reprinted receipt. `paymentDetailLines` gives the lines of
 * the order's payment evidence; by default its cash receipts and the gift
 * voucher lines (the sale receipt puts the receipts it issued in their place).
 */
export function reprintDataFromSnapshot(
  value: unknown,
  paymentDetailLines: (snapshot: OrderReceiptSnapshot) => string[] = snapshotPaymentLines,
): ReprintData | null {
  const snapshot = readOrderReceiptSnapshot(value);
  if (!snapshot) return null;
  const items = snapshot.pricing.items.map((item): ReprintItem => {
    const parts = (item.options ?? '')
      .split(',')
      .map((part) => part.trim())
      .filter(Boolean);
    const temperatureAt = parts.findIndex((part) => TEMPERATURES.includes(part.toUpperCase()));
    const temperature = temperatureAt >= 0 ? parts.splice(temperatureAt, 1)[0] : null;
    return {
      name: temperature ? `(${temperature})${item.name}` : item.name,
      qty: item.qty,
      price: item.unitPrice,
      unit_price: item.unitPrice,
      discount: 0,
      ...(parts.length ? { options: parts.join(', ') } : {}),
    };
  });
  return {
    evidenceKey: `${snapshot.order_id}:${snapshot.captured_at}`,
    orderId: snapshot.order_id,
    orderNumber: orderDisplayNumber(snapshot),
    paidAt: snapshot.payments[0]?.paid_at ?? snapshot.captured_at,
    pricing: snapshot.pricing,
    items,
    cardInfo: snapshot.card_info,
    payments: snapshot.payments,
    detailLines: [
      ...paymentDetailLines(snapshot),
      ...stampReceiptLines(snapshot.stamp_receipt),
      ...postpayClaimLines(snapshot.postpay_stamp_claim),
    ],
  };
}

/** A list stays a list, a record becomes a list of one, anything else none. */
export function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : isPlainObject(value) ? [value] : [];
}

export const firstOf = (value: unknown): unknown => asList(value)[0];
