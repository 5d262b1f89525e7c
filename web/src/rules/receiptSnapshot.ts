// The receipt snapshot stored with an order (version 1), and a gifticon used
// as payment as receipts show it.
import { isFiniteNumber, isPlainObject, textOf } from './values';

export interface SnapshotItem {
  name: string;
  qty: number;
  unitPrice: number;
  options?: string;
}

export interface DiscountLine {
  label: string;
  amount: number;
}

export interface SnapshotGifticon {
  label: string;
  usedAmount: number;
  balanceBefore?: number;
  balanceAfter?: number;
  additionalPaymentAmount: number;
}

export interface ReceiptSnapshot {
  version: 1;
  items: SnapshotItem[];
  subtotal: number;
  discount: number;
  discountLines: DiscountLine[];
  total: number;
  gifticon?: SnapshotGifticon;
}

/** Whole won: a number or numeric text, rounded, at least 0; anything else 0. */
export function wholeWon(value: unknown): number {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(number) ? Math.max(0, Math.round(number)) : 0;
}

function snapshotItem(value: unknown): SnapshotItem | null {
  if (!isPlainObject(value)) return null;
  const name = textOf(value.name).trim();
  if (!name) return null;
  const qty = Math.trunc(Number(value.qty));
  const options = textOf(value.options).trim();
  return {
    name,
    qty: Number.isFinite(qty) && qty >= 1 ? qty : 1,
    unitPrice: wholeWon(value.unitPrice),
    ...(options ? { options } : {}),
  };
}

export function normalizeDiscountLines(value: unknown): DiscountLine[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((line) => {
    if (!isPlainObject(line)) return [];
    const label = textOf(line.label).trim();
    const amount = wholeWon(line.amount);
    return label && amount > 0 ? [{ label, amount }] : [];
  });
}

function snapshotGifticon(value: unknown): SnapshotGifticon | null {
  if (!isPlainObject(value)) return null;
  const usedAmount = wholeWon(value.usedAmount);
  if (usedAmount <= 0) return null;
  const label = textOf(value.label).trim() || '기프티콘';
  return {
    label,
    usedAmount,
    ...(isFiniteNumber(value.balanceBefore) ? { balanceBefore: value.balanceBefore } : {}),
    ...(isFiniteNumber(value.balanceAfter) ? { balanceAfter: value.balanceAfter } : {}),
    additionalPaymentAmount: wholeWon(value.additionalPaymentAmount),
  };
}

export interface SnapshotInput {
  items?: unknown;
  subtotal?: unknown;
  discount?: unknown;
  discountLines?: unknown;
  total?: unknown;
  gifticon?: unknown;
}

export function buildReceiptSnapshot(input: SnapshotInput): ReceiptSnapshot {
  const subtotal = wholeWon(input.subtotal);
  const gifticon = snapshotGifticon(input.gifticon);
  return {
    version: 1,
    items: (Array.isArray(input.items) ? input.items : []).map(snapshotItem).filter((item) => item !== null),
    subtotal,
    discount: Math.min(wholeWon(input.discount), subtotal),
    discountLines: normalizeDiscountLines(input.discountLines),
    total: wholeWon(input.total),
    ...(gifticon ? { gifticon } : {}),
  };
}

/** The order's stored snapshot (or the record itself as one), when it is version 1 with an item. */
export function readReceiptSnapshot(record: unknown): ReceiptSnapshot | null {
  if (!isPlainObject(record)) return null;
  const source = isPlainObject(record.receipt_snapshot) ? record.receipt_snapshot : record;
  if (source.version !== 1) return null;
  const snapshot = buildReceiptSnapshot(source);
  return snapshot.items.length > 0 ? snapshot : null;
}

export interface ReceiptPricing {
  subtotal: number;
  discount: number;
  discountLines?: unknown;
  total: number;
  gifticon?: { label?: string | null; usedAmount?: unknown } | null;
}

export interface ReceiptPricingWithVat {
  subtotal: number;
  discount: number;
  discountLines: DiscountLine[];
  total: number;
  gifticon?: ReceiptPricing['gifticon'];
  vatTaxable: number;
  vat: number;
  gifticonPayment?: DiscountLine;
}

export const GIFTICON_LABEL = '기프티콘';
export const GIFTICON_DIFFERENCE_LABEL = '기프티콘 차액 할인';

function withVat(pricing: ReceiptPricing, discountLines: DiscountLine[], total: number, discount: number) {
  const vat = Math.round(total / 11);
  return { ...pricing, discountLines, total, discount, vat, vatTaxable: total - vat };
}

/**
 * A gifticon counts on the receipt as a payment, not as a discount: its used
 * amount moves from the discounts into the total, and only what the voucher
 * was worth beyond it stays as a difference discount.
 */
export function gifticonAsPayment(pricing: ReceiptPricing): ReceiptPricingWithVat {
  const lines = normalizeDiscountLines(pricing.discountLines);
  const used = pricing.gifticon ? wholeWon(pricing.gifticon.usedAmount) : 0;
  if (used <= 0) return withVat(pricing, lines, pricing.total, pricing.discount);

  // Discount lines are compared trimmed, so the voucher's own label is too.
  const ownLabel = pricing.gifticon?.label?.trim() || null;
  const isGifticonLine = (line: DiscountLine) => line.label === GIFTICON_LABEL || (ownLabel !== null && line.label === ownLabel);
  const first = lines.find(isGifticonLine);
  const difference = Math.max(0, (first?.amount ?? used) - used);
  const discountLines = lines.flatMap((line) => {
    if (!isGifticonLine(line)) return [line];
    return line === first && difference > 0
      ? [{ label: GIFTICON_DIFFERENCE_LABEL, amount: Math.min(line.amount, difference) }]
      : [];
  });
  return {
    ...withVat(pricing, discountLines, pricing.total + used, Math.max(0, pricing.discount - used)),
    gifticonPayment: { label: GIFTICON_LABEL, amount: used },
  };
}

/** The receipt's payment lines: the gifticon's (when used), then the tender's when it paid anything. */
export function receiptPaymentLines(pricing: ReceiptPricing, label: string, amount: number): DiscountLine[] {
  const gifticonPayment = gifticonAsPayment(pricing).gifticonPayment;
  return [...(gifticonPayment ? [gifticonPayment] : []), ...(amount > 0 ? [{ label, amount }] : [])];
}

/** The voucher's part of a sale's snapshot: what it paid, its balance around the sale and what was paid beside it. */
export function saleGifticon(voucher: { couponName?: string | null; amount: number; balanceBefore?: number | null }, balanceAfter: number | null, total: number): SnapshotGifticon | null {
  const usedAmount = wholeWon(voucher.amount);
  if (usedAmount <= 0) return null;
  const before = typeof voucher.balanceBefore === 'number' && Number.isFinite(voucher.balanceBefore) ? voucher.balanceBefore : null;
  const after = balanceAfter ?? (before !== null ? Math.max(0, before - usedAmount) : null);
  return {
    label: voucher.couponName?.trim() || GIFTICON_LABEL,
    usedAmount,
    ...(before !== null ? { balanceBefore: before } : {}),
    ...(after !== null ? { balanceAfter: after } : {}),
    additionalPaymentAmount: wholeWon(total),
  };
}

/** The voucher lines of a receipt, from the snapshot's voucher; none without one. */
export function gifticonReceiptLines(gifticon: SnapshotGifticon | null | undefined): string[] {
  if (!gifticon || gifticon.usedAmount <= 0) return [];
  const won = (amount: number) => amount.toLocaleString('ko-KR');
  return [
    '─ 기프티콘 사용내역 ─',
    `${gifticon.label} 사용액 ${won(gifticon.usedAmount)}원`,
    ...(gifticon.balanceAfter !== undefined ? [`승인 후 잔액 ${won(gifticon.balanceAfter)}원`] : []),
    `추가 결제액 ${won(gifticon.additionalPaymentAmount)}원`,
  ];
}
