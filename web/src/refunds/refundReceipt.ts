// Refund receipts: the refunded lines (or the sale's lines for an exact full
// refund), the refund amount with its VAT, the refund payment lines, a card
// slip for card and simple-pay refunds, and the lines that tie the refund to
// the sale, ending with a manager's signature line.
import { cardFields, type QueueOrder } from '../orders/queueOrder';
import { paymentMethodLabel, reprintDataFromSnapshot, type OrderReceiptSnapshot } from '../orders/receiptSnapshot';
import { receiptStoreFields, type ReceiptContext } from '../orders/receiptContext';
import { gifticonAsPayment, type DiscountLine } from '../rules/receiptSnapshot';
import { withStampCustomerLine } from '../rules/stampLine';
import { isPlainObject } from '../rules/values';

export const MANAGER_SIGNATURE_LINE = '매니저 확인: ____________________';
export const RECEIPT_NOT_PRINTED_NOTE = '환불은 완료됐지만 환불 영수증 인쇄에 실패했습니다.';

type Rpc = (name: string, args: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;

const REFUND_PAYMENT_LABELS: Record<string, string> = {
  card: '카드',
  cash: '현금',
  easy: '간편결제',
  prepaid: '선불카드',
  store_prepaid: '매장 잔액',
  mixed: '복합결제',
  employee: '사번결제',
  b2b_corporate_point: 'B2B 복지포인트',
};

export function refundPaymentLabel(method: string | null | undefined, fallback?: string | null): string {
  return (method ? REFUND_PAYMENT_LABELS[method] : undefined) ?? (fallback || '결제수단 미확인');
}

const won = (amount: number) => amount.toLocaleString('en-US');
const withRefund = (label: string) => (label.includes('환불') ? label : `${label} 환불`);

/** The refund's payment lines: the sale's split payments when they add up to the refund, else one line. */
export function refundPaymentLines(
  cardInfo: Record<string, unknown> | null,
  method: string | null,
  amount: number,
  fallbackLabel?: string | null,
): DiscountLine[] {
  const splits = Array.isArray(cardInfo?.split_payments) ? cardInfo.split_payments : [];
  const lines = splits.filter(isPlainObject).flatMap((split) => {
    const splitAmount = Number.isSafeInteger(split.amount) && (split.amount as number) >= 0 ? (split.amount as number) : 0;
    if (splitAmount <= 0) return [];
    const label = (typeof split.label === 'string' && split.label.trim()) || refundPaymentLabel(typeof split.method === 'string' ? split.method : null, fallbackLabel);
    return [{ label: withRefund(label), amount: splitAmount }];
  });
  if (lines.length > 0 && lines.reduce((sum, line) => sum + line.amount, 0) === amount) return lines;
  return [{ label: withRefund(fallbackLabel || refundPaymentLabel(method)), amount }];
}

const TEMPERATURES = ['HOT', 'ICE', '아이스', '핫'];

/**
 * The reason line of a refund receipt. The memo the server keeps is the
 * reason itself when none was typed ("파손"), or the reason and the memo
 * ("파손: 컵 깨짐"); the reason is printed once.
 */
export function refundReasonLine(label: string, memo?: string | null): string {
  let text = (memo ?? '').trim();
  if (text.startsWith(`${label}:`)) text = text.slice(label.length + 1).trim();
  if (text === label) text = '';
  return `환불 사유: ${label}${text ? ` / ${text}` : ''}`;
}
const KOREA = { timeZone: 'Asia/Seoul' } as const;
const koreanTime = (time: string | number | Date) => {
  const date = new Date(time);
  return Number.isFinite(date.getTime()) ? date.toLocaleString('ko-KR', KOREA) : null;
};

// ------------------------------------------------------------- lookups

async function lookup(rpc: Rpc | null, name: string, orderId: string | null, credentials: Record<string, unknown>): Promise<Record<string, unknown> | null> {
  if (!rpc || !orderId) return null;
  try {
    const { data, error } = await rpc(name, { p_order_id: orderId, ...credentials });
    if (error) {
      console.warn(`[POS] ${name} error:`, error);
      return null;
    }
    return isPlainObject(data) ? data : null;
  } catch (error) {
    console.warn(`[POS] ${name} exception:`, error);
    return null;
  }
}

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export async function stampReversalLines(rpc: Rpc | null, orderId: string | null, credentials: Record<string, unknown>): Promise<string[]> {
  const answer = await lookup(rpc, 'pos_order_stamp_reversal', orderId, credentials);
  const revoked = count(answer?.revoked_stamps);
  if (!answer || revoked <= 0) return [];
  const lines = [`스탬프 차감: -${won(revoked)}개 (잔여 ${count(answer.current_count)}/${count(answer.target_count)})`];
  const coupons = count(answer.coupons_revoked);
  if (coupons > 0) lines.push(`미사용 보상 쿠폰 ${won(coupons)}장 회수`);
  return lines;
}

export async function prepaidRefundLines(rpc: Rpc | null, orderId: string | null, credentials: Record<string, unknown>): Promise<string[]> {
  const answer = await lookup(rpc, 'pos_order_prepaid_refund', orderId, credentials);
  const refunded = count(answer?.refunded_amount);
  if (!answer || refunded <= 0) return [];
  return ['─ 매장 선결제 잔액 ─', `환불 환원액      ${won(refunded)}원`, `환불 후 잔액      ${won(count(answer.balance_after))}원`];
}

/** The store prepaid lines of a sale receipt reprint: the balance before, what the order used and what was left. */
export async function prepaidReceiptLines(rpc: Rpc | null, orderId: string | null, credentials: Record<string, unknown>): Promise<string[]> {
  const answer = await lookup(rpc, 'pos_order_prepaid_receipt_details', orderId, credentials);
  const used = count(answer?.used_amount);
  if (!answer || used <= 0) return [];
  return [
    '─ 매장 선결제 잔액 ─',
    `선결제 충전잔액   ${won(count(answer.balance_before))}원`,
    `이번 사용액      -${won(used)}원`,
    `결제 후 잔액      ${won(count(answer.balance_after))}원`,
  ];
}

/** The member's phone of the order as the server keeps it, for the stamp customer line; null when unknown. */
export async function memberPhoneOf(rpc: Rpc | null, orderId: string | null, credentials: Record<string, unknown>): Promise<string | null> {
  if (!rpc || !orderId) return null;
  try {
    const { data, error } = await rpc('pos_secure_lookup_order_customer', { p_order_id: orderId, ...credentials });
    if (error) return null;
    return isPlainObject(data) && data.found === true && typeof data.phone === 'string' && data.phone.trim() ? data.phone : null;
  } catch (error) {
    console.warn('[POS] 영수증 적립 고객 조회 실패:', error instanceof Error ? error.name : typeof error);
    return null;
  }
}

/** The member's phone for the stamp customer line, asked for only when the lines carry a stamp line. */
export async function stampCustomerPhone(
  rpc: Rpc | null,
  orderId: string | null,
  credentials: Record<string, unknown>,
  detailLines: readonly string[],
): Promise<string | null> {
  if (!detailLines.some((line) => line.trim().startsWith('스탬프 적립:'))) return null;
  return memberPhoneOf(rpc, orderId, credentials);
}

// ------------------------------------------------------------- builders

export interface RefundedLine {
  name: string;
  quantity: number;
  amount: number;
  unitPrice?: number;
}

interface Figures {
  items: unknown[];
  subtotal: number;
  discount: number;
  discountLines: DiscountLine[];
  total: number;
  vat: number;
  vatTaxable: number;
  gifticonPayment?: DiscountLine;
}

function refundFigures(lines: RefundedLine[], amount: number, itemOf: (line: RefundedLine) => unknown): Figures {
  const vat = Math.round(amount / 11);
  return { items: lines.map(itemOf), subtotal: amount, discount: 0, discountLines: [], total: amount, vat, vatTaxable: amount - vat };
}

function saleFigures(evidence: NonNullable<ReturnType<typeof reprintDataFromSnapshot>>): Figures {
  const pricing = gifticonAsPayment(evidence.pricing);
  return {
    items: evidence.items,
    subtotal: pricing.subtotal,
    discount: pricing.discount,
    discountLines: pricing.discountLines,
    total: pricing.total,
    vat: pricing.vat,
    vatTaxable: pricing.vatTaxable,
    gifticonPayment: pricing.gifticonPayment,
  };
}

interface ReceiptParts {
  orderNumber: string;
  figures: Figures;
  exactFull: boolean;
  methodName: string;
  kind: 'refund' | 'reprint';
  context: ReceiptContext;
  cardInfo: Record<string, unknown> | null;
  method: string | null;
  amount: number;
  slip: { cardNo: string | null; cardCompany: string | null; approvalNo: string | null; refunded: boolean };
  lines: string[];
}

/** The printed record of a refund receipt; the card slip only for card and simple-pay payments. */
function refundReceiptData(parts: ReceiptParts): Record<string, unknown> {
  const { figures, exactFull, amount } = parts;
  return {
    order_number: `환불-${parts.orderNumber}`,
    items: figures.items,
    subtotal: figures.subtotal,
    discount: figures.discount,
    ...(exactFull && figures.discountLines.length ? { discount_lines: figures.discountLines } : {}),
    total: figures.total,
    payment_method: `환불 (${parts.methodName})`,
    receipt_kind: parts.kind,
    ...receiptStoreFields(parts.context),
    vat_taxable: figures.vatTaxable,
    vat: figures.vat,
    payments: [
      ...(exactFull && figures.gifticonPayment ? [figures.gifticonPayment] : []),
      ...(amount > 0 ? refundPaymentLines(parts.cardInfo, parts.method, amount) : []),
    ],
    ...(parts.method === 'card' || parts.method === 'easy'
      ? {
          card_slip: {
            card_no: parts.slip.cardNo,
            installment: '일시불',
            card_company: parts.slip.cardCompany,
            approval_no: parts.slip.approvalNo,
            amount,
            message: parts.slip.refunded ? '환불 승인' : '환불 매출표',
          },
        }
      : {}),
    payment_details: parts.lines,
  };
}

export interface QueueRefundDetails {
  refundedAt: Date;
  items: RefundedLine[];
  amount: number;
  full: boolean;
  refundApprovalNo?: string;
  refundTransactionId?: string;
  refundTransactionDate?: string;
  reasonLabel: string;
  memo?: string;
  reprint?: boolean;
  extraLines?: string[];
  memberPhone?: string | null;
}

/** The refund receipt the queue screen prints after a refund it started (and reprints later). */
export function queueRefundReceipt(
  order: QueueOrder,
  snapshot: OrderReceiptSnapshot | null,
  details: QueueRefundDetails,
  context: ReceiptContext,
): Record<string, unknown> {
  const evidence = reprintDataFromSnapshot(snapshot);
  const approved = snapshot?.payments.find((payment) => payment.status === 'approved') ?? snapshot?.payments[0];
  const method = approved?.method ?? order.payment?.method ?? null;
  const cardInfo = approved?.card_info ?? order.payment?.cardInfo ?? null;
  const card = approved?.card_info ? cardFields(approved.card_info) : order.payment;
  const cardNo = card?.cardNo ?? (card?.cardLast4 ? `****-****-****-${card.cardLast4}` : null);
  const methodName = paymentMethodLabel(method);

  let figures: Figures;
  if (details.items.length > 0) {
    figures = refundFigures(details.items, details.amount, (line) => {
      const qty = Math.max(1, line.quantity);
      const price = Math.ceil(line.amount / qty);
      return { name: line.name, qty, price, unit_price: price, discount: price * qty - line.amount };
    });
  } else if (evidence) {
    figures = details.full ? saleFigures(evidence) : { ...refundFigures([], details.amount, () => null), items: evidence.items };
  } else {
    const totalQty = Math.max(1, order.items.reduce((sum, item) => sum + item.qty, 0));
    const fallbackPrice = Math.round(order.totalAmount / totalQty);
    figures = refundFigures([], details.amount, () => null);
    figures.items = order.items.map((item) => {
      const price = item.unitPrice ?? fallbackPrice;
      const parts = item.options.split(',').map((part) => part.trim()).filter(Boolean);
      const at = parts.findIndex((part) => TEMPERATURES.includes(part.toUpperCase()));
      const temperature = at >= 0 ? parts.splice(at, 1)[0] : null;
      return {
        name: temperature ? `(${temperature})${item.name}` : item.name,
        qty: item.qty,
        price,
        unit_price: price,
        discount: 0,
        ...(parts.length ? { options: parts.join(', ') } : {}),
      };
    });
  }
  const exactFull = details.full && evidence !== null && details.items.length === 0;
  const saleAmount = evidence ? evidence.pricing.total : order.payment?.amount ?? order.totalAmount;
  const lines = [
    ...(details.reprint ? ['[ 환불영수증 재출력 ]'] : []),
    `원주문: ${order.id}`,
    ...(evidence?.paidAt || order.payment?.paidAt ? [`원결제 일시: ${koreanTime(evidence?.paidAt ?? order.payment!.paidAt!)}`] : []),
    `환불 일시: ${koreanTime(details.refundedAt)}`,
    refundReasonLine(details.reasonLabel, details.memo),
    `원결제: ${methodName} ${won(saleAmount)}원`,
    details.full ? '구분: 전체 환불' : '구분: 부분 환불',
    ...(card?.approvalNo ? [`원승인번호: ${card.approvalNo}`] : []),
    ...(details.refundApprovalNo ? [`환불 승인번호: ${details.refundApprovalNo}`] : []),
    ...(details.refundTransactionId ? [`환불 거래번호: ${details.refundTransactionId}`] : []),
    ...(details.refundTransactionDate ? [`환불 거래일시: ${details.refundTransactionDate}`] : []),
    ...(details.extraLines ?? []),
    ...(evidence && evidence.detailLines.length > 0 ? ['─ 원결제 확정 내역 ─', ...withStampCustomerLine(evidence.detailLines, details.memberPhone)] : []),
    MANAGER_SIGNATURE_LINE,
  ];
  return refundReceiptData({
    orderNumber: evidence?.orderNumber ?? order.id,
    figures,
    exactFull,
    methodName,
    kind: details.reprint ? 'reprint' : 'refund',
    context,
    cardInfo: isPlainObject(cardInfo) ? cardInfo : null,
    method,
    amount: details.amount,
    slip: { cardNo, cardCompany: card?.cardName ?? null, approvalNo: details.refundApprovalNo ?? null, refunded: Boolean(details.refundApprovalNo) },
    lines,
  });
}

export interface DialogRefundOrder {
  id: string;
  orderNumber: string;
  paymentMethod: string | null;
  paymentAmount: number;
  paidAt: string | null;
  paymentCardInfo: Record<string, unknown> | null;
  cardName: string | null;
  cardNo: string | null;
  approvalNo: string | null;
  refundedAmount: number;
  items: { id: string; unitPrice: number }[];
}

export interface DialogRefundDetails {
  lines: { orderItemId?: string; menuName: string; quantity: number; amount: number }[];
  amount: number;
  full: boolean;
  reasonLabel: string;
  memo: string;
  refundApprovalNo?: string;
  stampLines: string[];
  prepaidLines: string[];
  memberPhone?: string | null;
  now: Date;
}

const SHORT_METHOD_LABELS: Record<string, string> = { ...REFUND_PAYMENT_LABELS, card: '카드' };

/** The refund receipt the refund dialog prints right after a refund. */
export function dialogRefundReceipt(
  order: DialogRefundOrder,
  snapshot: OrderReceiptSnapshot | null,
  details: DialogRefundDetails,
  context: ReceiptContext,
): Record<string, unknown> {
  const evidence = reprintDataFromSnapshot(snapshot);
  const approved = snapshot?.payments.find((payment) => payment.status === 'approved') ?? snapshot?.payments[0];
  const cardInfo = approved?.card_info ?? evidence?.cardInfo ?? order.paymentCardInfo;
  const terminal = isPlainObject(cardInfo?.kicc_terminal) ? cardInfo.kicc_terminal : null;
  const method = approved?.method ?? order.paymentMethod;
  const methodName = evidence ? paymentMethodLabel(method) : (method ? SHORT_METHOD_LABELS[method] : undefined) ?? '결제';
  // The refund gives back what was paid: a voucher's part of the sale is not in it.
  const exactFull = evidence !== null && details.full && order.refundedAmount <= 0 && details.amount === evidence.pricing.total;
  const unitPrices = new Map(order.items.map((item) => [item.id, item.unitPrice]));
  const figures = exactFull
    ? saleFigures(evidence)
    : refundFigures(
        details.lines.map((line) => ({ name: line.menuName, quantity: line.quantity, amount: line.amount, unitPrice: line.orderItemId ? unitPrices.get(line.orderItemId) : undefined })),
        details.amount,
        (line) => {
          const price = line.unitPrice ?? Math.round(line.amount / Math.max(1, line.quantity));
          return { name: line.name, qty: line.quantity, price, unit_price: price, discount: 0 };
        },
      );
  const text = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null);
  const originalApproval = text(terminal?.approval_no) ?? order.approvalNo;
  const paidAt = evidence?.paidAt ?? order.paidAt;
  const saleTotal = evidence ? gifticonAsPayment(evidence.pricing).total : order.paymentAmount;
  const lines = [
    `원주문: ${order.orderNumber}`,
    ...(paidAt ? [`원결제 일시: ${koreanTime(paidAt)}`] : []),
    `환불 일시: ${koreanTime(details.now)}`,
    refundReasonLine(details.reasonLabel, details.memo),
    `원결제: ${methodName} ${won(saleTotal)}원`,
    details.full ? '구분: 전체 환불' : '구분: 부분 환불',
    `환불 품목: ${details.lines.map((line) => `${line.menuName} x${line.quantity}`).join(', ')}`,
    ...(originalApproval ? [`원승인번호: ${originalApproval}`] : []),
    ...(details.refundApprovalNo ? [`환불 승인번호: ${details.refundApprovalNo}`] : []),
    ...(details.full ? details.stampLines : []),
    ...details.prepaidLines,
    ...(evidence && evidence.detailLines.length > 0 ? ['─ 원결제 확정 내역 ─', ...withStampCustomerLine(evidence.detailLines, details.memberPhone)] : []),
    MANAGER_SIGNATURE_LINE,
  ];
  return refundReceiptData({
    orderNumber: evidence?.orderNumber ?? order.orderNumber,
    figures,
    exactFull,
    methodName,
    kind: 'refund',
    context,
    cardInfo: isPlainObject(cardInfo) ? cardInfo : null,
    method,
    amount: details.amount,
    slip: {
      cardNo: text(terminal?.card_no) ?? order.cardNo,
      cardCompany: text(terminal?.card_name) ?? order.cardName,
      approvalNo: details.refundApprovalNo ?? originalApproval,
      refunded: Boolean(details.refundApprovalNo),
    },
    lines,
  });
}

