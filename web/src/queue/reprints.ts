// Reprints from the queue screen: the kitchen ticket of an order as it is
// now, and its receipt rebuilt from the server's receipt snapshot only (a
// receipt made from what the screen happens to hold could differ from what
// the customer paid).
import { cardFields, orderTypeText, type QueueOrder } from '../orders/queueOrder';
import {
  firstOf,
  koreanDateTimeWithWeekday,
  paymentMethodLabel,
  readOrderReceiptSnapshot,
  reprintDataFromSnapshot,
  type OrderReceiptSnapshot,
} from '../orders/receiptSnapshot';
import { groupKitchenItems } from '../printing/kitchenTicketText';
import { gifticonAsPayment, receiptPaymentLines } from '../rules/receiptSnapshot';
import { withStampCustomerLine } from '../rules/stampLine';
import { isPlainObject } from '../rules/values';
import { enqueueReceipt } from '../printing/printQueue';
import { memberPhoneOf, prepaidReceiptLines, prepaidRefundLines, queueRefundReceipt, RECEIPT_NOT_PRINTED_NOTE, stampCustomerPhone, stampReversalLines } from '../refunds/refundReceipt';
import { receiptStoreFields, type ReceiptContext } from '../orders/receiptContext';
import type { RefundAnswer } from './seams';

type Rpc = (name: string, args: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;

/** "매장/진동벨 7", "테이블 3" or "포장/진동벨 7": where the order goes, for a reprinted ticket. */
export function reprintPlace(order: QueueOrder): string {
  const pager = order.vibrationBellNumber !== null ? String(order.vibrationBellNumber) : null;
  if (order.pickupType === 'table') return orderTypeText('table', order.tableNumber, order.channel);
  return orderTypeText(order.pickupType === 'store' ? 'store' : 'takeout', pager, order.channel);
}

export function kitchenReprintData(order: QueueOrder): Record<string, unknown> {
  return {
    order_number: order.id,
    ticket_title: '[ 주문서 재발행 ]',
    order_type: `[${reprintPlace(order)}]`,
    items: groupKitchenItems(order.items),
    customer_name: order.customerName,
    customer_phone: order.customerPhone,
    pickup_eta: order.requestedPickupMinutes > 0 ? `${order.requestedPickupMinutes}분 후 도착 예정` : undefined,
    customer_request: order.customerRequest,
  };
}

/** A payment row of the database as a queue order holds it; null for anything else. */
function queuePaymentOf(row: unknown): QueueOrder['payment'] {
  if (!isPlainObject(row)) return null;
  const cardInfo = isPlainObject(row.card_info) ? row.card_info : null;
  return {
    method: typeof row.method === 'string' ? row.method : null,
    amount: typeof row.amount === 'number' ? row.amount : null,
    paidAt: typeof row.paid_at === 'string' ? row.paid_at : null,
    cardInfo,
    ...cardFields(cardInfo),
  };
}

/** The order's snapshot and first payment as the server has them now; what the card had when that fails. */
export async function serverSnapshotOf(
  order: QueueOrder,
  rpc: Rpc,
  credentials: Record<string, unknown>,
): Promise<{ snapshot: OrderReceiptSnapshot | null; payment: QueueOrder['payment'] }> {
  let snapshot = order.receiptSnapshot;
  let payment = order.payment;
  if (!order.dbId) return { snapshot, payment };
  try {
    const { data, error } = await rpc('pos_read_order', { p_order_id: order.dbId, ...credentials });
    if (error) throw error;
    const row = firstOf(data);
    if (isPlainObject(row)) {
      payment = queuePaymentOf(firstOf(row.payments)) ?? payment;
      snapshot = readOrderReceiptSnapshot(row.receipt_snapshot) ?? snapshot;
    }
    if (!snapshot) {
      const answer = await rpc('pos_get_order_receipt_snapshot', { p_order_id: order.dbId, ...credentials });
      if (answer.error) throw answer.error;
      snapshot = readOrderReceiptSnapshot(firstOf(answer.data));
    }
  } catch (error) {
    console.warn('[POS Queue] 재발행 서버 영수증 조회 실패:', error);
  }
  return { snapshot, payment };
}

/** The payment method a reprint names: the snapshot's approved (else first) payment's, else the card's. */
function reprintMethod(snapshot: OrderReceiptSnapshot, cardPayment: QueueOrder['payment']): string | null {
  const approved = snapshot.payments.find((payment) => payment.status === 'approved') ?? snapshot.payments[0];
  return approved?.method ?? cardPayment?.method ?? null;
}

/** The store prepaid lines a reprint carries: only for an order paid from a store prepaid balance. */
export async function reprintPrepaidLines(
  snapshot: OrderReceiptSnapshot | null,
  cardPayment: QueueOrder['payment'],
  orderId: string | null,
  rpc: Rpc,
  credentials: Record<string, unknown>,
): Promise<string[]> {
  if (!snapshot || reprintMethod(snapshot, cardPayment) !== 'store_prepaid') return [];
  return prepaidReceiptLines(rpc, orderId, credentials);
}

/** The reprinted receipt of a snapshot, or null without one. */
export function receiptReprintData(
  order: Pick<QueueOrder, 'vibrationBellNumber'>,
  snapshot: OrderReceiptSnapshot | null,
  cardPayment: QueueOrder['payment'],
  context: ReceiptContext,
  prepaidLines: string[] = [],
  paymentDetailLines?: (snapshot: OrderReceiptSnapshot) => string[],
): Record<string, unknown> | null {
  const reprint = reprintDataFromSnapshot(snapshot, paymentDetailLines);
  if (!snapshot || !reprint) return null;
  const approved = snapshot.payments.find((payment) => payment.status === 'approved') ?? snapshot.payments[0];
  const method = reprintMethod(snapshot, cardPayment);
  const label = paymentMethodLabel(method);
  const pricing = gifticonAsPayment(snapshot.pricing);
  const card = approved?.card_info ? cardFields(approved.card_info) : cardPayment;
  const cardNo = card?.cardNo ?? (card?.cardLast4 ? `****-****-****-${card.cardLast4}` : null);
  const hasCardEvidence = Boolean(cardNo || card?.approvalNo || card?.cardName);
  return {
    order_number: reprint.orderNumber,
    ...(order.vibrationBellNumber !== null ? { pager_number: order.vibrationBellNumber } : {}),
    items: reprint.items,
    subtotal: pricing.subtotal,
    discount: pricing.discount,
    ...(pricing.discountLines.length ? { discount_lines: pricing.discountLines } : {}),
    total: pricing.total,
    vat_taxable: pricing.vatTaxable,
    vat: pricing.vat,
    payment_method: label,
    receipt_kind: 'reprint',
    // The paid time when the snapshot gives one that reads, else no line at all.
    ...(koreanDateTimeWithWeekday(reprint.paidAt) ? { printed_at: koreanDateTimeWithWeekday(reprint.paidAt) } : {}),
    ...receiptStoreFields(context),
    payments: receiptPaymentLines(snapshot.pricing, label, snapshot.pricing.total),
    ...((method === 'card' || method === 'easy') && hasCardEvidence
      ? {
          card_slip: {
            card_no: cardNo,
            installment: '일시불',
            card_company: card?.cardName ?? null,
            approval_no: card?.approvalNo ?? null,
            amount: snapshot.pricing.total,
            message: '재발행',
          },
        }
      : {}),
    ...(prepaidLines.length || reprint.detailLines.length ? { payment_details: [...prepaidLines, ...reprint.detailLines] } : {}),
  };
}

/** Puts the masked member phone before the stamp line of a reprint; the phone is asked for only then. */
export async function withStampCustomer(
  receipt: Record<string, unknown>,
  order: QueueOrder,
  rpc: Rpc,
  credentials: Record<string, unknown>,
): Promise<Record<string, unknown>> {
  const lines = Array.isArray(receipt.payment_details) ? (receipt.payment_details as string[]) : [];
  const phone = await stampCustomerPhone(rpc, order.dbId ?? null, credentials, lines);
  return phone ? { ...receipt, payment_details: withStampCustomerLine(lines, phone) } : receipt;
}

export type RefundReceiptOutcome = 'printed' | 'not_printed' | 'no_snapshot';

/** Why a refund receipt did not print, for the screen; null when it printed. */
export function refundReceiptNotice(outcome: RefundReceiptOutcome, kind: 'cancel' | 'refund'): string | null {
  if (outcome === 'printed') return null;
  if (outcome === 'no_snapshot') return `${kind === 'cancel' ? '취소는' : '환불은'} 완료됐지만 서버 영수증 원본을 확인하지 못해 인쇄를 중단했습니다.`;
  return kind === 'cancel' ? '취소는 완료됐지만 취소 영수증 인쇄에 실패했습니다.' : RECEIPT_NOT_PRINTED_NOTE;
}

/**
 * Prints the refund (or cancellation) receipt of a reversal just made, from
 * the server's receipt snapshot and the payment as the server has it now,
 * with the stamps taken back and the prepaid balance given back. Without the
 * snapshot of a paid order nothing prints: a slip made from what the screen
 * holds could differ from what the customer paid. The reversal stands
 * whatever this answers. `credentials` carry `p_store_id`.
 */
export async function printRefundReceiptOf(
  order: QueueOrder,
  result: RefundAnswer,
  rpc: Rpc,
  credentials: Record<string, unknown>,
  context: ReceiptContext,
  memberPhone?: string | null,
): Promise<RefundReceiptOutcome> {
  try {
    let payment = order.payment;
    if (order.dbId) {
      try {
        const { data, error } = await rpc('pos_read_order_payment', { p_order_id: order.dbId, ...credentials });
        if (error) throw error;
        payment = queuePaymentOf(firstOf(data)) ?? payment;
      } catch (error) {
        console.warn('[POS Queue] 환불 결제 재조회 실패 — in-memory 데이터 사용:', error instanceof Error ? error.message : error);
      }
    }
    let snapshot = order.receiptSnapshot;
    if (!snapshot && order.dbId) {
      try {
        const { data, error } = await rpc('pos_get_order_receipt_snapshot', { p_order_id: order.dbId, ...credentials });
        if (error) throw error;
        snapshot = readOrderReceiptSnapshot(firstOf(data));
      } catch (error) {
        console.warn('[POS Queue] 재발행 서버 영수증 조회 실패:', error instanceof Error ? error.message : error);
      }
    }
    if (!snapshot && payment) {
      console.error('[POS Queue] 환불 영수증 데이터 구성 실패:', order.id, 'RECEIPT_SNAPSHOT_UNAVAILABLE');
      return 'no_snapshot';
    }
    const dbId = order.dbId ?? null;
    const [stampLines, prepaidLines, phone] = await Promise.all([
      stampReversalLines(rpc, dbId, credentials),
      prepaidRefundLines(rpc, dbId, credentials),
      memberPhone ? Promise.resolve(memberPhone) : memberPhoneOf(rpc, dbId, credentials),
    ]);
    const amount = result.refundAmount ?? payment?.amount ?? order.totalAmount;
    const receipt = queueRefundReceipt({ ...order, payment }, snapshot, {
      refundedAt: new Date(),
      items: [],
      amount,
      full: true,
      refundApprovalNo: result.refundApprovalNo,
      refundTransactionId: result.refundTransactionId,
      refundTransactionDate: result.refundTransactionDate,
      reasonLabel: result.reasonLabel ?? '환불',
      memo: result.reasonMemo,
      extraLines: [...stampLines, ...prepaidLines],
      memberPhone: phone,
    }, context);
    if (await enqueueReceipt(receipt)) return 'printed';
    console.warn('[POS Queue] 환불 영수증 출력 실패', order.id);
  } catch (error) {
    console.warn('[POS Queue] 환불 영수증 출력 실패', order.id, error instanceof Error ? error.message : error);
  }
  return 'not_printed';
}
