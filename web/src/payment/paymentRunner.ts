// Runs what the payment flow asks for and the steps of a sale that wait on the
// terminal, the journals and the database. Each step reports what it learned
// to the flow as an event; the dialog's screen only shows the flow's state.
//
// A card approval is written to the purchase journal before the order is
// asked for, with the order it pays for. Whatever happens next, the journal
// decides: an order that was created clears it; an order refused by the
// database has its approval cancelled at the terminal; an outcome nobody can
// prove is deferred to headquarters by the recovery machine, which cancels
// what it safely may, archives the records and releases the counter. It also
// checks the journals when the dialog opens (a reload mid-sale).
import type { AuthValue } from '../auth/AuthProvider';
import { randomUuid } from '../browser/uuid';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { issueGiftCashReceipt, takesGiftCashReceipt, type GiftReceiptFailure, type GiftReceiptSplit } from '../giftVouchers/giftCashReceipt';
import type { GiftPaymentMethod } from '../giftVouchers/giftJournal';
import type { GiftSale, GiftVoucherStep, RedeemOutcome } from '../giftVouchers/giftVoucherStep';
import { beginPurchaseWal, clearPurchaseWal, updatePurchaseWal, type PurchaseRecord } from '../journals/purchaseJournal';
import { fingerprintOf } from '../journals/recordChecks';
import {
  archiveAndClearStorePrepaidWal,
  beginStorePrepaidWal,
  clearStorePrepaidWal,
  recordStorePrepaidDebit,
  updateStorePrepaidWal,
  type StorePrepaidRecord,
} from '../journals/storePrepaidJournal';
import { isDesktopShell } from '../native/bridge';
import { failedPaymentResult } from '../native/paymentResult';
import { openCashDrawer } from '../native/printer';
import { cancelTerminalPayment } from '../native/terminal';
import { holdTerminalActivity } from '../native/terminalActivity';
import type { PaymentResult } from '../native/types';
import { offlineSetAsideNotice } from '../offline/offlineOrderQueue';
import { readOfflineQueueCounts } from '../offline/offlineQueue';
import type { CreateOrderRequest, CreateOrderResult } from '../ordering/checkout';
import type { PaymentDialogProps } from '../ordering/orderSeams';
import { lookUpPagerNumber } from '../orders/pagerRegistry';
import { readOrderReceiptSnapshot } from '../orders/receiptSnapshot';
import { enqueueReceipt } from '../printing/printQueue';
import { readPrepaidPrintSettings } from '../printing/printSettings';
import { receiptDisplayOverrides } from '../printing/receiptDisplay';
import { receiptContextOf } from '../queue/reprints';
import { retryUntilTrue } from '../rules/waiting';
import type { useSingleSimplePay } from '../simplePay/useSingleSimplePay';
import type { SplitSession } from '../splitTender/splitSession';
import type { useSplitTender } from '../splitTender/SplitTenderPanel';
import { withSplitPayments } from '../splitTender/splitReceipt';
import {
  cancelStaleApproval,
  missingApprovalFields,
  prepareCardTerminal,
  requestCardApproval,
  settleCardFailure,
  settleDetachedCardOutcome,
  settleIncompleteApproval,
  type CardOutcome,
} from './cardRequest';
import { cardTerminal, detachedCardDeps, incompleteApprovalDeps, staleApprovalDeps } from './cardTerminal';
import { cancelIssuedReceipt, issueCashReceipt } from './cashReceiptIssue';
import { createDispatchGenerations } from './dispatchGeneration';
import { handOverRecord } from './emergencyRecoveryLog';
import { cashReceived, WAIT_FOR_PREVIOUS, type PaymentEffect, type PaymentEvent, type PaymentFlowState } from './paymentFlow';
import { cancelTargetOf, DEFAULT_CHECKOUT_MESSAGE, ORDER_SAVE_UNCONFIRMED, type PaymentRecovery, type SaleFacts } from './paymentRecovery';
import {
  cardInfoOf,
  cashReceiptCardInfo,
  isTakeoutSale,
  localSaleReceiptData,
  orderLines,
  orderRefusalText,
  saleCashReceipts,
  saleDetailLines,
  saleReceiptData,
  tenderLabel,
  validateCart,
  withGiftReceipt,
  withVoucherSnapshot,
  type CashReceiptRecord,
  type Tender,
} from './saleOrder';
import { payWithStorePrepaid } from './storePrepaidPayment';

const WAIT_FOR_ORDER = '주문 저장 결과를 확인하는 중입니다. 완료될 때까지 결제 화면을 유지해 주세요.';
const WAIT_FOR_CHOICE = '결제 검증 또는 기프티콘 사용 승인을 확인하는 중입니다. 결과가 확인될 때까지 기다려 주세요.';
const WAIT_FOR_APPROVAL = '승인 또는 잔액 차감 요청이 처리 중입니다. 결과가 확인될 때까지 기다려 주세요.';
const APPROVAL_CANCELLED = ' 결제는 자동 취소했습니다.';
const CANCEL_INCOMPLETE = ' 단말 자동 취소가 완료되지 않았습니다.';
const CARD_CANCELLED_BEFORE_REQUEST = '카드 결제를 요청하기 전에 취소했습니다.';
const COMPENSATION_INCOMPLETE = '현금영수증 또는 기프티콘 자동 보상이 완료되지 않았습니다.';

const rpc = async (name: string, args: Record<string, unknown>) => {
  const { data, error } = await supabase.rpc(name, args);
  return { data, error };
};

/** Hands a store prepaid record of an order that exists to headquarters' list and clears it. */
const handOverPrepaid = (record: StorePrepaidRecord, reason: string): Promise<void> =>
  handOverRecord('storePrepaid', record, reason, { archiveAndClear: archiveAndClearStorePrepaidWal, clear: clearStorePrepaidWal });

/** Cancels an approval at the terminal, at once and after 1.5 s; true when the terminal confirmed it. */
function cancelApproval(approval: { approval_no: string; transaction_id?: string; transaction_date?: string }, amount: number) {
  const { transaction_id: transactionId, transaction_date: transactionDate } = approval;
  if (!transactionId || !transactionDate) return Promise.resolve(false);
  return retryUntilTrue(
    async () => (await cancelTerminalPayment(approval.approval_no, transactionId, transactionDate, amount, 'credit')).success === true,
    { onError: (failure) => console.warn('[POS] D4 cancel exception after order create failure', failure) },
  );
}

/** What the dialog's current render gives the runner: its props and the machines its hooks hold. */
export interface PaymentContext {
  props: PaymentDialogProps;
  auth: AuthValue;
  offline: boolean;
  storeId: string | null;
  deviceOrderToken: string | null;
  recovery: PaymentRecovery;
  gift: GiftVoucherStep;
  split: ReturnType<typeof useSplitTender>;
  simplePay: ReturnType<typeof useSingleSimplePay>;
}

export interface PaymentRunnerDeps {
  live(): PaymentContext;
  state(): PaymentFlowState;
  send(event: PaymentEvent): void;
}

export type PaymentRunner = ReturnType<typeof createPaymentRunner>;

export function createPaymentRunner({ live, state, send }: PaymentRunnerDeps) {
  let busy: 'choice' | 'approval' | 'order' | null = null;
  let clientOrderId = randomUuid();
  let finished = false;
  /** Cash receipts issued for this sale and not cancelled. */
  let saleReceipts: CashReceiptRecord[] = [];
  /** The last approval handed to the order. */
  let lastResult: PaymentResult | null = null;
  const generations = createDispatchGenerations();
  /** The tender choice passed its checks once in this opening: a retry asks the stamp question again. */
  let prepared = false;
  /** Sends the order once; a second call while one runs gets the running one's answer. */
  let running: Promise<CreateOrderResult> | null = null;
  /** The card information the order was created with: an order still in the offline queue prints its receipt from it. */
  let orderCardInfo: unknown = null;

  const fail = (message: string) => send({ type: 'failed', message });
  const takeout = () => isTakeoutSale(live().props.cart, live().props.isPackaging);

  const giftSale = (): GiftSale => {
    const { props, storeId } = live();
    return {
      storeId,
      clientOrderId,
      voucher: props.inumberRedemption,
      cart: props.cart,
      subtotal: props.subtotal,
      discount: props.discount,
      discountLines: props.discountLines,
      total: props.grandTotal,
      pickupType: takeout() ? 'takeout' : 'store',
      barcodeCode: props.barcodeCode,
    };
  };

  const payload = (paymentMethod: Tender, cardInfo: unknown): CreateOrderRequest => {
    const { props } = live();
    return {
      items: orderLines(props.cart),
      subtotal: props.subtotal,
      discount: props.discount,
      total: props.grandTotal,
      paymentMethod,
      pickupType: takeout() ? 'takeout' : 'store',
      cardInfo,
      barcodeCode: props.barcodeCode,
      inumberRedemption: props.inumberRedemption,
      clientOrderId,
    };
  };

  const proofs = () => {
    const { auth, deviceOrderToken } = live();
    return { p_device_order_token: deviceOrderToken, p_operator_token: auth.operatorToken, p_device_id: getPosDeviceId(), p_staff_id: auth.staff?.id ?? null };
  };

  // ------------------------------------------------------------ voucher receipt

  // The cash receipt of what an exchange or amount voucher paid, asked for once the voucher is deducted.
  const needsGiftReceipt = (view: PaymentFlowState) =>
    view.giftReceipt.on && takesGiftCashReceipt(live().props.inumberRedemption) && !saleReceipts.some((kept) => kept.scope === 'gifticon_exchange');

  const issueGiftReceipt = async (view: PaymentFlowState, split: GiftReceiptSplit | null): Promise<GiftReceiptFailure | null> => {
    const voucher = live().props.inumberRedemption;
    if (!needsGiftReceipt(view) || !takesGiftCashReceipt(voucher)) return null;
    const outcome = await issueGiftCashReceipt(voucher, view.giftReceipt.purpose, { isDesktopShell, issue: issueCashReceipt }, split);
    if (outcome.kind === 'skipped') {
      send({ type: 'giftReceiptSet', choice: { on: false } });
      return null;
    }
    if (outcome.receipt) saleReceipts = [...saleReceipts, outcome.receipt];
    return outcome.kind === 'issued' ? null : { message: outcome.message, unresolved: outcome.unresolved };
  };

  /**
   * Gives the voucher back with the receipt of what it paid. While an outcome
   * is unconfirmed or an order may exist the receipt stays for the deferral.
   */
  const undoGiftSide = async (): Promise<boolean> => {
    const { gift, recovery } = live();
    const giftUndone = await gift.undo(giftSale());
    const marks = recovery.marks();
    if (marks.committed || marks.ambiguous || recovery.blocksRetry()) return giftUndone;
    let receiptsUndone = true;
    for (const receipt of saleReceipts.filter((kept) => kept.scope === 'gifticon_exchange')) {
      if (await cancelIssuedReceipt(receipt)) saleReceipts = saleReceipts.filter((kept) => kept !== receipt);
      else receiptsUndone = false;
    }
    return giftUndone && receiptsUndone;
  };

  // ------------------------------------------------------------ order

  const createOrder = (request: CreateOrderRequest): Promise<CreateOrderResult> => {
    if (running) return running;
    busy = 'order';
    const sale = giftSale();
    const { gift, recovery, props } = live();
    running = (async (): Promise<CreateOrderResult> => {
      const voucher = await gift.orderFields(sale, request.paymentMethod as GiftPaymentMethod, request.cardInfo ?? null);
      if (!voucher.ok) return { success: false, error: voucher.message };
      const withReceipts = withGiftReceipt(voucher.cardInfo, saleReceipts);
      const cardInfo = voucher.inumberRedemption ? withVoucherSnapshot(withReceipts, sale, gift.result()?.balanceAfter ?? null) : withReceipts;
      const result = await props.onCreateOrder({ ...request, cardInfo, inumberRedemption: voucher.inumberRedemption as never });
      if (result.success) {
        recovery.markOrderCommitted();
        orderCardInfo = cardInfo;
      }
      await gift.afterOrder(sale, result);
      return result;
    })().finally(() => {
      running = null;
      busy = null;
    });
    return running;
  };

  const succeed = (result: CreateOrderResult, tender: Tender, receipts: CashReceiptRecord[] = saleReceipts) =>
    send({ type: 'orderCreated', result, tender, receipts, setAsideNotice: offlineSetAsideNotice(result, readOfflineQueueCounts().review) });

  /** The order may or may not exist: nothing is compensated, the sale goes to headquarters. */
  const orderAmbiguous = () => send({ type: 'orderUnconfirmed', message: ORDER_SAVE_UNCONFIRMED });

  /** A retry starts from the stamp question: what the last attempt left at the terminal is undone first. */
  const reaskStampBeforeRetry = async (reask: () => void) => {
    if (busy) {
      send({ type: 'notice', text: WAIT_FOR_PREVIOUS });
      return;
    }
    const { recovery } = live();
    busy = 'approval';
    generations.newSession();
    let undone = false;
    try {
      undone = (await recovery.cancelPendingApprovals()) && (await recovery.compensateSideEffects());
    } finally {
      busy = null;
    }
    if (!undone) {
      fail(recovery.marks().checkoutMessage ?? COMPENSATION_INCOMPLETE);
      recovery.enterAutoRecovery(COMPENSATION_INCOMPLETE);
      return;
    }
    reask();
  };

  // ------------------------------------------------------------ tender choice

  const takeTender = async (next: Tender) => {
    const view = state();
    const { props, recovery, gift, split, simplePay, storeId, offline } = live();
    const total = props.grandTotal;
    busy = 'choice';
    const generation = gift.generation();
    let splitBegun = false;
    try {
      await gift.idle();
      const released = await recovery.releaseStalePaymentJournals();
      if (released.purchaseClientOrderId === clientOrderId) clientOrderId = randomUuid();
      // Without the service the cart cannot be checked; the sale goes to the
      // offline queue, which the service checks when the order arrives.
      if (storeId && !offline) {
        const checked = await validateCart(rpc, storeId, props.cart);
        if (!checked.ok) {
          fail(checked.message);
          return;
        }
      }
      const sale = giftSale();
      const refused = await gift.checkBeforeTender(sale);
      if (refused) return fail(refused);
      if (gift.needsRedemption(sale) || needsGiftReceipt(view)) {
        send({ type: 'redeemStarted' });
        // A split sale begins its record first: the deduction is announced there before it is sent.
        const held: { outcome: RedeemOutcome | null; receipt: GiftReceiptFailure | null } = { outcome: null, receipt: null };
        const redeem = async (session: SplitSession | null) => {
          held.outcome = gift.needsRedemption(sale) ? await gift.redeem(sale, next, generation, session?.giftHooks()) : { kind: 'redeemed' };
          if (held.outcome.kind !== 'redeemed') return false;
          held.receipt = await issueGiftReceipt(view, session?.giftReceiptHooks() ?? null);
          // Without its receipt the split sale ends here, the voucher given back.
          if (held.receipt && session) await session.cancel();
          return held.receipt === null;
        };
        if (next === 'mixed') {
          const refused = await split.start(redeem);
          if (refused) return fail(refused);
          splitBegun = held.outcome?.kind === 'redeemed' && held.receipt === null;
        } else {
          await redeem(null);
        }
        const outcome = held.outcome ?? { kind: 'superseded' };
        if (outcome.kind === 'superseded') return;
        if (outcome.kind !== 'redeemed') {
          if (outcome.kind === 'unresolved') recovery.markOutcomeUnconfirmed(`GIFT_REDEMPTION_UNRESOLVED:${clientOrderId}`);
          return fail(outcome.message);
        }
        if (held.receipt) {
          fail(held.receipt.message);
          if (held.receipt.unresolved) recovery.markOutcomeUnconfirmed(`CASH_RECEIPT_RESULT_UNCONFIRMED:${held.receipt.message}`);
          return;
        }
      }
      prepared = true;
    } finally {
      busy = null;
    }
    if (total === 0 && (next === 'card' || next === 'easy')) {
      // All paid by the voucher: the order is made without the terminal.
      send({ type: 'orderStarted', tender: next });
      const result = await createOrder(payload(next, null));
      if (result.success) return succeed(result, next);
      if (result.commitAmbiguous) return orderAmbiguous();
      return fail(orderRefusalText(result.error, takeout()));
    }
    if (next === 'cash') {
      send({ type: 'cashAsked' });
    } else if (next === 'card') {
      void payCard();
    } else if (next === 'easy') {
      send({ type: 'simplePayStarted' });
      simplePay.start();
    } else if (next === 'store_prepaid') {
      void payStorePrepaid();
    } else if (next === 'mixed') {
      if (splitBegun) return send({ type: 'splitStarted' });
      const refused = await split.start();
      if (refused) fail(refused);
      else send({ type: 'splitStarted' });
    }
  };

  // ------------------------------------------------------------ store prepaid

  const storePrepaidJournal = {
    begin: beginStorePrepaidWal,
    recordDebit: recordStorePrepaidDebit,
    update: updateStorePrepaidWal,
    clear: clearStorePrepaidWal,
    // Once the order exists the record only goes to headquarters' list; before, the deferral settles it.
    handOver: async (record: StorePrepaidRecord, reason: string) => {
      const { recovery } = live();
      if (recovery.marks().committed) await handOverPrepaid(record, reason);
      else recovery.enterAutoRecovery(reason);
    },
  };

  const payStorePrepaid = async () => {
    const { props, storeId } = live();
    const prepaid = props.prepaidContext;
    const total = props.grandTotal;
    if (busy) return;
    if (!prepaid) return fail('회원 정보가 없습니다.');
    if (prepaid.balance < total) return fail(`선입금 잔액이 부족합니다. (잔액 ${prepaid.balance}원)`);
    if (!Number.isInteger(total) || total <= 0) return fail('선입금 차감 금액이 올바르지 않습니다.');
    if (!storeId || prepaid.storeId !== storeId) return fail('회원 선입금 매장과 현재 POS 매장이 일치하지 않습니다.');
    busy = 'approval';
    send({ type: 'storePrepaidStarted' });
    const request = payload('store_prepaid', null);
    const outcome = await payWithStorePrepaid({
      request,
      userId: prepaid.userId,
      storeId,
      balance: prepaid.balance,
      fingerprint: fingerprintOf({ storeId, items: request.items, total, paymentMethod: 'store_prepaid', prepaidUserId: prepaid.userId }),
      proofs: proofs(),
      rpc,
      createOrder,
      journal: storePrepaidJournal,
    }).finally(() => {
      busy = null;
    });
    if (outcome.kind === 'created') {
      send({ type: 'prepaidSettled', before: outcome.balanceBefore, after: outcome.balanceAfter, autoPrint: readPrepaidPrintSettings().autoPrintReceipt });
      succeed(outcome.result, 'store_prepaid');
      return;
    }
    if (outcome.kind === 'failed' && outcome.accountGone) props.onPrepaidAccountUnavailable(prepaid.userId);
    fail(outcome.message);
  };

  // ------------------------------------------------------------ cash

  const payCash = async () => {
    const view = state();
    const { props, recovery } = live();
    const total = props.grandTotal;
    if (busy || (cashReceived(view) < total && view.cashText !== '')) return;
    send({ type: 'orderStarted', tender: 'cash' });
    let receipt: CashReceiptRecord | null = null;
    if (view.cashReceipt.on && total > 0 && isDesktopShell()) {
      busy = 'approval';
      const issued = await issueCashReceipt(total, view.cashReceipt.purpose).finally(() => {
        busy = null;
      });
      if (!issued.ok) {
        fail(issued.message);
        if (issued.unresolved) recovery.markOutcomeUnconfirmed(`CASH_RECEIPT_RESULT_UNCONFIRMED:${issued.message}`);
        return;
      }
      receipt = issued.receipt;
      saleReceipts = [...saleReceipts, receipt];
    }
    const result = await createOrder(payload('cash', receipt ? cashReceiptCardInfo([receipt]) : null));
    if (result.success) {
      if (isDesktopShell()) {
        void openCashDrawer().catch((failure) => console.warn(receipt ? '[POS] cash-receipt drawer open failed' : '[POS] cash drawer open failed', failure));
      }
      succeed(result, 'cash', saleReceipts.length ? saleReceipts : receipt ? [receipt] : []);
    } else if (result.commitAmbiguous) {
      orderAmbiguous();
    } else if (receipt) {
      busy = 'approval';
      const undone = await recovery.compensateSideEffects().finally(() => {
        busy = null;
      });
      fail(undone ? `${orderRefusalText(result.error, takeout())} 발행된 현금영수증은 자동 취소했습니다.` : COMPENSATION_INCOMPLETE);
    } else {
      fail(orderRefusalText(result.error, takeout()));
    }
  };

  // ------------------------------------------------------------ card

  const payCard = async () => {
    if (busy) return;
    const { props, recovery, storeId } = live();
    const total = props.grandTotal;
    busy = 'approval';
    // From here the cancel button asks for a cancel: before the terminal is asked it stops the
    // sale, after that it waits for the terminal's answer.
    send({ type: 'cardStarted' });
    const dispatch = generations.startDispatch();
    const isCurrent = () => generations.isDispatchCurrent(dispatch);
    const endCardRequest = () => send({ type: 'cardRequestEnded' });
    const notPrepared = await prepareCardTerminal(cardTerminal, total);
    if (notPrepared || !isCurrent()) {
      endCardRequest();
      busy = null;
      if (!notPrepared) return;
      fail(notPrepared.message);
      if (notPrepared.timedOut) recovery.markOutcomeUnconfirmed(`PREPARATION_TIMEOUT:${clientOrderId}`);
      return;
    }
    const request = payload('card', null);
    let record: PurchaseRecord;
    try {
      await recovery.releaseStalePaymentJournals();
      record = await beginPurchaseWal({
        clientOrderId: request.clientOrderId,
        fingerprint: fingerprintOf({ storeId, items: request.items, total, paymentMethod: 'card' }),
        method: 'card',
        amount: total,
      });
    } catch (failure) {
      endCardRequest();
      busy = null;
      fail(`결제 전 복구 기록을 저장하지 못했습니다 (${String(failure)}).`);
      return;
    }
    if (state().cardCancelAsked) {
      // Cancelled before the terminal was asked: nothing was charged, the sale goes back to the tenders.
      endCardRequest();
      return endWithoutApproval({ kind: 'declined', result: failedPaymentResult('POS_CANCEL_REQUESTED', CARD_CANCELLED_BEFORE_REQUEST) }, true, record);
    }
    let outcome: CardOutcome;
    try {
      outcome = await requestCardApproval(cardTerminal, { amount: total, isCurrent });
    } catch (failure) {
      const result = failedPaymentResult('TERMINAL_REQUEST_FAILED', String(failure));
      outcome = { kind: 'unconfirmed', result, reason: 'TERMINAL_REQUEST_FAILED' };
    } finally {
      endCardRequest();
    }
    if (!isCurrent()) {
      busy = null;
      await settleDetachedCardOutcome(outcome, total, detachedCardDeps(record, total));
      return;
    }
    const approval = outcome.result;
    const cancelWasRequested = state().cardCancelAsked;
    send({ type: 'cardCancelRead', approved: outcome.kind === 'approved' });
    if (outcome.kind !== 'approved') return endWithoutApproval(outcome, cancelWasRequested, record);
    const seenBefore = cancelTargetOf(approval, total, 'credit');
    if (seenBefore && recovery.isApprovalSettled(seenBefore)) {
      // An approval already ordered or cancelled (a lookup that found an earlier sale's): whether
      // this request charged the card is unknown, and the earlier approval is not this sale's to cancel.
      return endWithoutApproval({ kind: 'unconfirmed', result: approval, reason: 'APPROVAL_ALREADY_SETTLED' }, false, record);
    }
    recovery.noteApproval(approval, total, 'credit');
    lastResult = approval;
    if (missingApprovalFields(approval).length > 0) {
      // Charged, but without what the order and a later refund need: cancelled at once, never ordered.
      const end = await settleIncompleteApproval(
        approval,
        total,
        incompleteApprovalDeps(record, {
          clientOrderId,
          forgetApproval: () => {
            lastResult = null;
          },
          undoSideEffects: () => recovery.compensateSideEffects(),
        }),
      ).finally(() => {
        busy = null;
      });
      fail(end.message);
      if (end.recovery) recovery.enterAutoRecovery(end.recovery);
      return;
    }
    const cardInfo = cardInfoOf(approval, 'card');
    const orderRequest = { ...request, cardInfo };
    const approved = {
      approval_no: approval.approval_no ?? '',
      ...(approval.transaction_id ? { transaction_id: approval.transaction_id } : {}),
      ...(approval.transaction_date ? { transaction_date: approval.transaction_date } : {}),
      ...(approval.card_name ? { card_name: approval.card_name } : {}),
    };
    try {
      record = await updatePurchaseWal(record, { state: 'committing', approval: approved, commitPayload: { ...orderRequest } });
    } catch (failure) {
      // The approval is not kept anywhere durable: it must not become an order this page could forget.
      console.error('[POS] purchase WAL approval write failed', failure);
      const cancelled = await cancelApproval(approved, total);
      busy = null;
      if (cancelled) {
        settleApproval(approval, total);
        await clearPurchaseWal(record).catch(() => undefined);
        fail(`결제 기록을 저장하지 못해 주문을 중단했습니다.${APPROVAL_CANCELLED}`);
      } else {
        fail(`승인된 결제 복구 기록 저장 실패: ${String(failure)}`);
        recovery.enterAutoRecovery(`승인된 결제 복구 기록 저장 실패: ${String(failure)}`);
      }
      return;
    }
    if (!isCurrent()) {
      // The dialog moved on between the approval and its order: the approval is never ordered.
      await cancelStaleApproval(approval, total, 'POS_CANCEL_REQUESTED', staleApprovalDeps(record, recovery)).finally(() => {
        busy = null;
      });
      return;
    }
    busy = null;
    await settleApprovedOrder(record, orderRequest, total);
  };

  /** A card request that brought no approval to order: the sale's side effects go back before the dialog moves on. */
  const endWithoutApproval = async (outcome: Exclude<CardOutcome, { kind: 'approved' }>, cancelWasRequested: boolean, record: PurchaseRecord) => {
    const { recovery } = live();
    const end = await settleCardFailure(outcome, cancelWasRequested, {
      clearRecord: async () => Boolean(await clearPurchaseWal(record)),
      undoSideEffects: () => recovery.compensateSideEffects(),
      markUnconfirmed: recovery.markOutcomeUnconfirmed,
      enterAutoRecovery: (reason) => void recovery.enterAutoRecovery(reason),
    }).finally(() => {
      busy = null;
    });
    if (end.next === 'error') return fail(end.message);
    // The cancel the operator asked for: back to the tender choice.
    send({ type: 'cancelled' });
  };

  /** The approval became an order or was cancelled: it is never handled again. */
  const settleApproval = (approval: PaymentResult, total: number) => {
    const target = cancelTargetOf(approval, total, 'credit');
    if (target) live().recovery.markApprovalSettled(target);
  };

  /** Creates the order of an approved purchase record, or cancels the approval when the database refuses it. */
  const settleApprovedOrder = async (record: PurchaseRecord, request: CreateOrderRequest, total: number): Promise<void> => {
    const result = await createOrder(request);
    const { recovery } = live();
    if (result.success) {
      generations.finishDispatch();
      if (lastResult) settleApproval(lastResult, total);
      await clearPurchaseWal(record).catch((failure) =>
        console.warn('[POS] committed order retained in purchase WAL for idempotent startup cleanup', failure),
      );
      succeed(result, 'card');
      return;
    }
    if (result.commitAmbiguous) {
      // The record stays live: the deferral archives it, and nothing is cancelled.
      orderAmbiguous();
      return;
    }
    const refused = orderRefusalText(result.error, takeout());
    busy = 'approval';
    try {
      try {
        record = await updatePurchaseWal(record, { state: 'manual_review', reason: 'TERMINAL_CANCELLATION_STARTED:ORDER_CREATE_FAILED' });
      } catch (failure) {
        fail(refused);
        recovery.enterAutoRecovery(`단말 취소 전 복구 기록을 격리하지 못했습니다. (${String(failure)})`);
        return;
      }
      const cancelled = record.approval ? await cancelApproval(record.approval, record.amount) : false;
      if (cancelled && lastResult) settleApproval(lastResult, total);
      const undone = await recovery.compensateSideEffects();
      if (!cancelled || !undone) {
        fail(`${refused}${CANCEL_INCOMPLETE}`);
        recovery.enterAutoRecovery(`${refused}${CANCEL_INCOMPLETE}`);
        return;
      }
      fail(`${refused}${APPROVAL_CANCELLED}`);
      if (!(await clearPurchaseWal(record).catch(() => false))) {
        recovery.enterAutoRecovery('단말 자동 취소는 완료됐지만 결제 복구 기록을 정리하지 못했습니다.');
      }
    } finally {
      busy = null;
    }
  };

  // ------------------------------------------------------------ completion

  const completeSale = async () => {
    const view = state();
    const { completed } = view;
    if (!completed || finished) return;
    const { props, auth } = live();
    const total = props.grandTotal;
    finished = true;
    send({ type: 'finishStarted' });
    const { result, tender } = completed;
    try {
      if (view.print.receipt && isDesktopShell()) {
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
          const key = typeof result.clientOrderId === 'string' ? result.clientOrderId : clientOrderId;
          cardInfo = orderCardInfo;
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
            lastResult,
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
    } catch (failure) {
      console.error('[POS] receipt print preparation failed; order completion continues', failure);
    } finally {
      send({ type: 'finishEnded' });
      props.onComplete();
    }
  };

  // ------------------------------------------------------------ presses and effects

  const blockedText = () => (busy === 'order' ? WAIT_FOR_ORDER : busy === 'choice' ? WAIT_FOR_CHOICE : busy ? WAIT_FOR_APPROVAL : null);
  /** The checkout message while the deferral is due: the dialog stays on the error step with it. */
  const deferral = () => {
    const { recovery } = live();
    return recovery.blocksRetry() ? (recovery.marks().checkoutMessage ?? DEFAULT_CHECKOUT_MESSAGE) : null;
  };
  const pressFacts = () => ({ blocked: blockedText(), deferral: deferral() });

  const run = (effect: PaymentEffect) => {
    const { props, recovery, gift, split } = live();
    switch (effect.type) {
      case 'announceStart':
        return props.onPaymentStart({ total: props.grandTotal, method: tenderLabel(effect.tender) });
      case 'announceCancel':
        return props.onPaymentCancel();
      case 'announceComplete':
        return props.onPaymentComplete({ orderNumber: effect.result.orderNumber ?? '', total: props.grandTotal, method: tenderLabel(effect.tender) });
      case 'rememberCheckoutMessage':
        return recovery.setCheckoutMessage(effect.text);
      case 'giveGiftBack':
        // A failed sale gives its voucher deduction back (a sale whose order may exist keeps none).
        return void undoGiftSide().then((undone) => {
          if (undone || !effect.reportIncomplete) return;
          recovery.markOutcomeUnconfirmed(`GIFT_UNDO_INCOMPLETE:${clientOrderId}`);
          send({ type: 'giftUndoIncomplete' });
        });
      case 'newGiftSession':
        return gift.newSession();
      case 'markOrderAmbiguous':
        return recovery.markOrderAmbiguous();
      case 'markUnconfirmed':
        return recovery.markOutcomeUnconfirmed(`${effect.code}:${clientOrderId}`);
      case 'tenderNotTaken':
        // A press while an earlier step or the opening's journal check runs is not taken; the notice says so.
        return console.warn('[POS] tender press not taken', { busy, startupChecking: recovery.marks().startupChecking });
      case 'reaskStamp':
        return void (props.onReaskStampBeforeRetry && reaskStampBeforeRetry(props.onReaskStampBeforeRetry));
      case 'takeTender':
        return void takeTender(effect.tender);
      case 'finishSale':
        return void completeSale();
      case 'cancelSplit':
        return void split.cancel().then((refused) => refused && send({ type: 'notice', text: refused }));
      case 'close':
        return props.onClose();
    }
  };

  return {
    run,
    createOrder,
    payload,
    giftSale,
    undoGiftSide,
    fail,
    succeed,
    proofs,
    rpc,
    generations,

    /** A new opening is a new sale; while open the terminal counts as busy. The answer ends the opening. */
    open(): () => void {
      const { recovery } = live();
      finished = false;
      const release = holdTerminalActivity();
      // Closing ends the session: an answer that still comes is not this dialog's to order.
      const end = () => {
        generations.newSession();
        release();
      };
      generations.newSession();
      const thisSession = generations.session();
      if (recovery.reopen()) {
        // A deferral is still due: the dialog waits on the error step until it has run.
        send({ type: 'opened', deferral: recovery.marks().checkoutMessage ?? DEFAULT_CHECKOUT_MESSAGE });
        return end;
      }
      clientOrderId = randomUuid();
      saleReceipts = [];
      lastResult = null;
      prepared = false;
      send({ type: 'opened', deferral: null });
      void recovery.startupCheck(() => generations.session() === thisSession).then(() => recovery.check(busy !== null));
      return end;
    },

    pressTender(tender: Tender) {
      const { props, recovery } = live();
      send({
        type: 'tenderPressed',
        tender,
        ...pressFacts(),
        startupChecking: recovery.marks().startupChecking,
        reask: prepared && Boolean(props.onReaskStampBeforeRetry),
        shell: isDesktopShell(),
      });
    },
    pressCash: () => void payCash(),
    pressFinish: () => void completeSale(),
    pressCancel: () => send({ type: 'cancelPressed', ...pressFacts() }),
    pressClose: () => send({ type: 'closePressed', splitActive: live().split.active, ...pressFacts() }),

    /** What the recovery machine reads of the sale in hand. */
    sale(): SaleFacts {
      const view = state();
      const { props, auth, gift } = live();
      return {
        total: props.grandTotal,
        method: view.tender,
        clientOrderId,
        orderId: typeof view.completed?.result.orderId === 'string' ? view.completed.result.orderId : null,
        staffId: auth.staff?.id ?? null,
        lastTerminalResult: lastResult,
        cashReceipts: saleReceipts,
        splitLines: [],
        giftRedemption: gift.result(),
      };
    },
    adoptClientOrderId(id: string) {
      clientOrderId = id;
    },
    forgetCashReceipt(receipt: CashReceiptRecord) {
      saleReceipts = saleReceipts.filter((kept) => kept !== receipt);
    },
    /** The recovery machine settled the sale: a fresh one starts, on the error step when it has something to say. */
    reset(text: string | null) {
      clientOrderId = randomUuid();
      lastResult = null;
      saleReceipts = [];
      send({ type: 'recoveryReset', message: text });
    },
    inFlight: () => busy !== null || state().finishing,
    clientOrderId: () => clientOrderId,
  };
}
