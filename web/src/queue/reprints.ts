// Reprints from the queue screen: the kitchen ticket of an order as it is
// now, and its receipt rebuilt from the server's receipt snapshot only (a
// receipt made from what the screen happens to hold could differ from what
// the customer paid).
import type { StoreProfile } from '../auth/storeProfile';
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
import { nextBillNo, posTerminalNo } from '../rules/receiptNumbers';
import { gifticonAsPayment, receiptPaymentLines } from '../rules/receiptSnapshot';
import { withStampCustomerLine } from '../rules/stampLine';
import { isPlainObject } from '../rules/values';
import { enqueueReceipt } from '../printing/printQueue';
import { queueRefundReceipt } from '../refunds/refundReceipt';
import type { RefundAnswer } from './seams';

export type ReceiptContext = Omit<StoreProfile, 'storeId'> & { cashier: string };

/** The receipt context of the logged-in store (its profile's fields only) and the cashier's name. */
export const receiptContextOf = (store: Omit<StoreProfile, 'storeId'>, cashier: string): ReceiptContext => ({
  storeName: store.storeName,
  storeAddress: store.storeAddress,
  storePhone: store.storePhone,
  storeBizNumber: store.storeBizNumber,
  storeOwnerName: store.storeOwnerName,
  storeWifiSsid: store.storeWifiSsid,
  storeWifiPassword: store.storeWifiPassword,
  cashier,
});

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
      const first = firstOf(row.payments);
      if (isPlainObject(first)) {
        const cardInfo = isPlainObject(first.card_info) ? first.card_info : null;
        payment = {
          method: typeof first.method === 'string' ? first.method : null,
          amount: typeof first.amount === 'number' ? first.amount : null,
          paidAt: typeof first.paid_at === 'string' ? first.paid_at : null,
          cardInfo,
          ...cardFields(cardInfo),
        };
      }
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

/** The store, POS, bill and cashier fields of a receipt; empty store details are left out. */
export function receiptStoreFields(context: ReceiptContext): Record<string, unknown> {
  const optional = (field: string, value: string) => (value ? { [field]: value } : {});
  return {
    store_name: context.storeName || 'Mirelund Coffee',
    ...optional('store_address', context.storeAddress),
    ...optional('store_phone', context.storePhone),
    ...optional('store_biz_number', context.storeBizNumber),
    ...optional('store_owner', context.storeOwnerName),
    ...optional('store_wifi_ssid', context.storeWifiSsid),
    ...optional('store_wifi_password', context.storeWifiPassword),
    pos_no: posTerminalNo(),
    bill_no: nextBillNo(),
    cashier: context.cashier,
  };
}

/** The reprinted receipt of a snapshot, or null without one. */
export function receiptReprintData(
  order: Pick<QueueOrder, 'vibrationBellNumber'>,
  snapshot: OrderReceiptSnapshot | null,
  cardPayment: QueueOrder['payment'],
  context: ReceiptContext,
  paymentDetailLines?: (snapshot: OrderReceiptSnapshot) => string[],
): Record<string, unknown> | null {
  const reprint = reprintDataFromSnapshot(snapshot, paymentDetailLines);
  if (!snapshot || !reprint) return null;
  const approved = snapshot.payments.find((payment) => payment.status === 'approved') ?? snapshot.payments[0];
  const method = approved?.method ?? cardPayment?.method ?? null;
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
    printed_at: koreanDateTimeWithWeekday(reprint.paidAt),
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
    ...(reprint.detailLines.length ? { payment_details: reprint.detailLines } : {}),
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
  if (!order.dbId || !lines.some((line) => line.trim().startsWith('스탬프 적립:'))) return receipt;
  try {
    const { data, error } = await rpc('pos_secure_lookup_order_customer', { p_order_id: order.dbId, ...credentials });
    const phone = !error && isPlainObject(data) && data.found === true && typeof data.phone === 'string' ? data.phone : null;
    return phone ? { ...receipt, payment_details: withStampCustomerLine(lines, phone) } : receipt;
  } catch {
    return receipt;
  }
}

/** Prints the refund receipt of a refund just made; false when it did not print (the refund stands). */
export async function printRefundReceiptOf(
  order: QueueOrder,
  result: RefundAnswer,
  rpc: Rpc,
  credentials: Record<string, unknown>,
  context: ReceiptContext,
): Promise<boolean> {
  try {
    const { snapshot, payment } = await serverSnapshotOf(order, rpc, credentials);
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
    }, context);
    if (await enqueueReceipt(receipt)) return true;
    console.warn('[POS Queue] 환불 영수증 출력 실패', order.id);
  } catch (error) {
    console.warn('[POS Queue] 환불 영수증 출력 실패', order.id, error instanceof Error ? error.message : error);
  }
  return false;
}
