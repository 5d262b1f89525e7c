// The sale receipt printed from the done step: from the order's own receipt
// snapshot, or, for an order still waiting in the offline queue, from what
// the dialog holds; with the cash receipts, the prepaid balance and the split
// lines, and the one-receipt display options the cashier chose.
import { lookUpPagerNumber } from '../orders/pagerRegistry';
import { readOrderReceiptSnapshot } from '../orders/receiptSnapshot';
import { enqueueReceipt } from '../printing/printQueue';
import { receiptDisplayOverrides } from '../printing/receiptDisplay';
import { receiptContextOf } from '../orders/receiptContext';
import { withSplitPayments } from '../splitTender/splitReceipt';
import { cashReceived, type CompletedSale, type PaymentFlowState } from './paymentFlow';
import type { PaymentContext, SaleInHand } from './saleInHand';
import { localSaleReceiptData, saleCashReceipts, saleDetailLines, saleReceiptData } from './saleOrder';

/** Prints the receipt of a completed sale; a receipt that cannot be made is said and not printed. */
export async function printSaleReceipt(view: PaymentFlowState, completed: CompletedSale, { props, auth }: PaymentContext, sale: SaleInHand): Promise<void> {
  const { result, tender } = completed;
  const total = props.grandTotal;
  const snapshot = readOrderReceiptSnapshot(result.receiptSnapshot);
  const context = receiptContextOf(auth, auth.staff?.name ?? '');
  let receipt: Record<string, unknown> | null = null;
  let cardInfo: unknown = null;
  if (snapshot) {
    const pager = result.orderId ? await lookUpPagerNumber(String(result.orderId)) : null;
    receipt = saleReceiptData({
      snapshot,
      orderId: typeof result.orderId === 'string' ? result.orderId : null,
      pagerNumber: pager,
      tender,
      cashReceived: cashReceived(view),
      context,
    });
    cardInfo = snapshot.card_info ?? snapshot.payments[0]?.card_info ?? null;
  } else if (result.orderId) {
    console.warn('[POS] immutable receipt snapshot unavailable; first print blocked', result.orderId);
    window.alert('서버 영수증 원본을 확인하지 못해 출력을 중단했습니다. 주문은 정상 접수되었으며, 주문내역에서 재출력해 주세요.');
  } else {
    // Waiting in the offline order queue: no snapshot exists yet, the dialog's own data is the receipt.
    const key = typeof result.clientOrderId === 'string' ? result.clientOrderId : sale.clientOrderId;
    cardInfo = sale.orderCardInfo;
    receipt = localSaleReceiptData({
      orderNumber: String(result.orderNumber ?? ''),
      pagerNumber: await lookUpPagerNumber(key),
      cart: props.cart,
      subtotal: props.subtotal,
      discount: props.discount,
      discountLines: props.discountLines,
      total,
      tender,
      cashReceived: cashReceived(view),
      cardInfo,
      lastResult: sale.lastResult,
      context,
    });
  }
  if (receipt) {
    const overrides = receiptDisplayOverrides(view.print.totalOnly ? 'totalOnly' : view.print.hideNames ? 'hideNames' : null);
    receipt.payment_details = saleDetailLines({
      snapshotLines: Array.isArray(receipt.payment_details) ? (receipt.payment_details as string[]) : [],
      cashReceipts: saleCashReceipts(view.issuedReceipts, cardInfo),
      prepaid: view.prepaidBalance ? { ...view.prepaidBalance, paid: snapshot ? snapshot.pricing.total : total } : null,
      customerPhone: props.prepaidContext?.phone,
    });
    // The split lines and their approvals come first.
    if (tender === 'mixed') withSplitPayments(receipt, cardInfo);
    if ((receipt.payment_details as string[]).length === 0) delete receipt.payment_details;
    const printed = await enqueueReceipt(receipt, overrides ? { displayOverrides: overrides } : {});
    if (!printed) console.warn('[POS] 영수증 출력 실패', result.orderNumber);
  }
}
