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
import { randomUuid } from '../browser/uuid';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { issueGiftCashReceipt, takesGiftCashReceipt, type GiftReceiptFailure, type GiftReceiptSplit } from '../giftVouchers/giftCashReceipt';
import type { GiftPaymentMethod } from '../giftVouchers/giftJournal';
import type { GiftSale, RedeemOutcome } from '../giftVouchers/giftVoucherStep';
import { isPrepaidAccountGone } from '../journals/storePrepaidJournal';
import { isDesktopShell } from '../native/bridge';
import { openCashDrawer } from '../native/printer';
import { holdTerminalActivity } from '../native/terminalActivity';
import { offlineSetAsideNotice } from '../offline/offlineOrderQueue';
import { readOfflineQueueCounts } from '../offline/offlineQueue';
import type { CreateOrderRequest, CreateOrderResult } from '../ordering/checkout';
import type { SplitSession } from '../splitTender/splitSession';
import { payCard } from './cardSale';
import { cancelIssuedReceipt, issueCashReceipt } from './cashReceiptIssue';
import { createDispatchGenerations } from './dispatchGeneration';
import { cashReceived, WAIT_FOR_PREVIOUS, type PaymentEffect, type PaymentEvent, type PaymentFlowState } from './paymentFlow';
import { DEFAULT_CHECKOUT_MESSAGE, ORDER_SAVE_UNCONFIRMED, type SaleFacts } from './paymentRecovery';
import type { PaymentContext, PaymentStepKit, SaleInHand } from './saleInHand';
import { printSaleReceipt } from './saleReceiptPrint';
import {
  cashReceiptCardInfo,
  isTakeoutSale,
  orderLines,
  orderRefusalText,
  saleCompletion,
  tenderLabel,
  validateCart,
  withGiftReceipt,
  withVoucherSnapshot,
  type CashReceiptRecord,
  type Tender,
} from './saleOrder';
import { payStorePrepaid } from './storePrepaidPayment';

const WAIT_FOR_ORDER = '주문 저장 결과를 확인하는 중입니다. 완료될 때까지 결제 화면을 유지해 주세요.';
const WAIT_FOR_CHOICE = '결제 검증 또는 기프티콘 사용 승인을 확인하는 중입니다. 결과가 확인될 때까지 기다려 주세요.';
const WAIT_FOR_APPROVAL = '승인 또는 잔액 차감 요청이 처리 중입니다. 결과가 확인될 때까지 기다려 주세요.';
const COMPENSATION_INCOMPLETE = '현금영수증 또는 기프티콘 자동 보상이 완료되지 않았습니다.';
const ORDER_RECORD_NOT_WRITTEN = '승인된 결제 복구 기록 저장 실패: ';

const rpc = async (name: string, args: Record<string, unknown>) => {
  const { data, error } = await supabase.rpc(name, args);
  return { data, error };
};

export interface PaymentRunnerDeps {
  live(): PaymentContext;
  state(): PaymentFlowState;
  send(event: PaymentEvent): void;
}

export type PaymentRunner = ReturnType<typeof createPaymentRunner>;

export function createPaymentRunner({ live, state, send }: PaymentRunnerDeps) {
  const sale: SaleInHand = { busy: null, clientOrderId: randomUuid(), receipts: [], splitReceipts: [], lastResult: null, orderCardInfo: null };
  let finished = false;
  const generations = createDispatchGenerations();
  /** The tender choice passed its checks once in this opening: a retry asks the stamp question again. */
  let prepared = false;
  let running: Promise<CreateOrderResult> | null = null;

  const fail = (message: string) => send({ type: 'failed', message });
  const takeout = () => isTakeoutSale(live().props.cart, live().props.isPackaging);

  const giftSale = (): GiftSale => {
    const { props, storeId } = live();
    return {
      storeId,
      clientOrderId: sale.clientOrderId,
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
      clientOrderId: sale.clientOrderId,
    };
  };

  const proofs = () => {
    const { auth, deviceOrderToken } = live();
    return { p_device_order_token: deviceOrderToken, p_operator_token: auth.operatorToken, p_device_id: getPosDeviceId(), p_staff_id: auth.staff?.id ?? null };
  };

  // ------------------------------------------------------------ voucher receipt

  // The cash receipt of what an exchange or amount voucher paid, asked for once the voucher is deducted.
  const needsGiftReceipt = (view: PaymentFlowState) =>
    view.giftReceipt.on && takesGiftCashReceipt(live().props.inumberRedemption) && !sale.receipts.some((kept) => kept.scope === 'gifticon_exchange');

  const issueGiftReceipt = async (view: PaymentFlowState, split: GiftReceiptSplit | null): Promise<GiftReceiptFailure | null> => {
    const voucher = live().props.inumberRedemption;
    if (!needsGiftReceipt(view) || !takesGiftCashReceipt(voucher)) return null;
    const outcome = await issueGiftCashReceipt(voucher, view.giftReceipt.purpose, { isDesktopShell, issue: issueCashReceipt }, split);
    if (outcome.kind === 'skipped') {
      send({ type: 'giftReceiptSet', choice: { on: false } });
      return null;
    }
    if (outcome.receipt) sale.receipts = [...sale.receipts, outcome.receipt];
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
    for (const receipt of sale.receipts.filter((kept) => kept.scope === 'gifticon_exchange')) {
      if (await cancelIssuedReceipt(receipt)) sale.receipts = sale.receipts.filter((kept) => kept !== receipt);
      else receiptsUndone = false;
    }
    return giftUndone && receiptsUndone;
  };

  // ------------------------------------------------------------ order

  const createOrder = (request: CreateOrderRequest, journal?: (sent: CreateOrderRequest) => Promise<void>): Promise<CreateOrderResult> => {
    if (running) return running;
    sale.busy = 'order';
    const voucherSale = giftSale();
    const { gift, recovery, props } = live();
    running = (async (): Promise<CreateOrderResult> => {
      const voucher = await gift.orderFields(voucherSale, request.paymentMethod as GiftPaymentMethod, request.cardInfo ?? null);
      if (!voucher.ok) return { success: false, error: voucher.message };
      const withReceipts = withGiftReceipt(voucher.cardInfo, sale.receipts);
      const cardInfo = voucher.inumberRedemption ? withVoucherSnapshot(withReceipts, voucherSale, gift.result()?.balanceAfter ?? null) : withReceipts;
      const sent: CreateOrderRequest = { ...request, cardInfo, inumberRedemption: voucher.inumberRedemption as never };
      if (journal) {
        try {
          await journal(sent);
        } catch (failure) {
          console.error('[POS] payment record of the order could not be written; nothing was sent', failure);
          return { success: false, error: `${ORDER_RECORD_NOT_WRITTEN}${String(failure)}` };
        }
      }
      const result = await props.onCreateOrder(sent);
      if (result.success) {
        recovery.markOrderCommitted();
        sale.orderCardInfo = cardInfo;
      } else if (props.prepaidContext && isPrepaidAccountGone(result.error)) {
        // The linked customer's prepaid account is gone: the order screen unlinks the customer.
        props.onPrepaidAccountUnavailable(props.prepaidContext.userId);
      }
      const giftRecordKept = await gift.afterOrder(voucherSale, result);
      // The order stands but its voucher record could not be cleared: headquarters gets it with the order.
      if (giftRecordKept) recovery.archiveAfterCommit(`ORDER_COMMITTED_GIFT_WAL_CLEAR_FAILED:${giftRecordKept}`);
      return result;
    })().finally(() => {
      running = null;
      sale.busy = null;
    });
    return running;
  };

  const succeed = (result: CreateOrderResult, tender: Tender, receipts: CashReceiptRecord[] = sale.receipts) =>
    send({ type: 'orderCreated', result, tender, receipts, setAsideNotice: offlineSetAsideNotice(result, readOfflineQueueCounts().review) });

  /** The order may or may not exist: nothing is compensated, the sale goes to headquarters. */
  const orderAmbiguous = () => send({ type: 'orderUnconfirmed', message: ORDER_SAVE_UNCONFIRMED });

  const holdForRecovery = (reason: string) => {
    const message = live().recovery.enterAutoRecovery(reason);
    // After a committed order the recovery only archives for headquarters; nothing is said.
    if (message) fail(message);
  };
  const holdUnconfirmed = (detail: string) => {
    const { recovery } = live();
    recovery.markOutcomeUnconfirmed(detail);
    fail(recovery.marks().checkoutMessage ?? DEFAULT_CHECKOUT_MESSAGE);
  };

  const kit: PaymentStepKit = { sale, generations, live, state, send, fail, payload, createOrder, succeed, orderAmbiguous, takeout, holdForRecovery, holdUnconfirmed, rpc, proofs };

  /** A retry starts from the stamp question: what the last attempt left at the terminal is undone first. */
  const reaskStampBeforeRetry = async (reask: () => void) => {
    if (sale.busy) {
      send({ type: 'notice', text: WAIT_FOR_PREVIOUS });
      return;
    }
    const { recovery } = live();
    sale.busy = 'approval';
    generations.newSession();
    let undone = false;
    try {
      undone = (await recovery.cancelPendingApprovals()) && (await recovery.compensateSideEffects());
    } finally {
      sale.busy = null;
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
    sale.busy = 'choice';
    const generation = gift.generation();
    let splitBegun = false;
    try {
      await gift.idle();
      const released = await recovery.releaseStalePaymentJournals();
      if (released.purchaseClientOrderId === sale.clientOrderId) sale.clientOrderId = randomUuid();
      // Without the service the cart cannot be checked; the sale goes to the
      // offline queue, which the service checks when the order arrives.
      if (storeId && !offline) {
        const checked = await validateCart(rpc, storeId, props.cart);
        if (!checked.ok) {
          fail(checked.message);
          return;
        }
      }
      const voucherSale = giftSale();
      const refused = await gift.checkBeforeTender(voucherSale);
      if (refused) return fail(refused);
      if (gift.needsRedemption(voucherSale) || needsGiftReceipt(view)) {
        send({ type: 'redeemStarted' });
        // A split sale begins its record first: the deduction is announced there before it is sent.
        const held: { outcome: RedeemOutcome | null; receipt: GiftReceiptFailure | null } = { outcome: null, receipt: null };
        const redeem = async (session: SplitSession | null) => {
          held.outcome = gift.needsRedemption(voucherSale) ? await gift.redeem(voucherSale, next, generation, session?.giftHooks()) : { kind: 'redeemed' };
          if (held.outcome.kind !== 'redeemed') return false;
          held.receipt = await issueGiftReceipt(view, session?.giftReceiptHooks() ?? null);
          // Without its receipt the split sale ends here, the voucher given back.
          if (held.receipt && session) await session.cancel();
          return held.receipt === null;
        };
        if (next === 'mixed') {
          const refused = await split.start(redeem);
          if (refused) return holdForRecovery(refused);
          splitBegun = held.outcome?.kind === 'redeemed' && held.receipt === null;
        } else {
          await redeem(null);
        }
        const outcome = held.outcome ?? { kind: 'superseded' };
        if (outcome.kind === 'superseded') return;
        // A deduction kept for headquarters only warns; a record that could not be kept goes to the recovery.
        if (outcome.kind === 'unresolved') return holdForRecovery(outcome.message);
        if (outcome.kind !== 'redeemed') return fail(outcome.message);
        if (held.receipt) {
          fail(held.receipt.message);
          if (held.receipt.unresolved) recovery.markOutcomeUnconfirmed(`CASH_RECEIPT_RESULT_UNCONFIRMED:${held.receipt.message}`);
          return;
        }
      }
      prepared = true;
    } finally {
      sale.busy = null;
    }
    if (total === 0 && (next === 'card' || next === 'easy')) {
      // All paid by the voucher: the order is made without the terminal.
      send({ type: 'orderStarted', tender: next });
      const result = await createOrder(payload(next, null));
      return answer(next, result, false);
    }
    if (next === 'cash') {
      send({ type: 'cashAsked' });
    } else if (next === 'card') {
      void payCard(kit);
    } else if (next === 'easy') {
      send({ type: 'simplePayStarted' });
      simplePay.start();
    } else if (next === 'store_prepaid') {
      void payStorePrepaid(kit);
    } else if (next === 'mixed') {
      if (splitBegun) return send({ type: 'splitStarted' });
      const refused = await split.start();
      if (refused) holdForRecovery(refused);
      else send({ type: 'splitStarted' });
    }
  };

  // ------------------------------------------------------------ cash

  const payCash = async () => {
    const view = state();
    const { props, recovery } = live();
    const total = props.grandTotal;
    if (sale.busy || (cashReceived(view) < total && view.cashText !== '')) return;
    send({ type: 'orderStarted', tender: 'cash' });
    let receipt: CashReceiptRecord | null = null;
    if (view.cashReceipt.on && total > 0 && isDesktopShell()) {
      sale.busy = 'approval';
      const issued = await issueCashReceipt(total, view.cashReceipt.purpose).finally(() => {
        sale.busy = null;
      });
      if (!issued.ok) {
        fail(issued.message);
        if (issued.unresolved) recovery.markOutcomeUnconfirmed(`CASH_RECEIPT_RESULT_UNCONFIRMED:${issued.message}`);
        return;
      }
      receipt = issued.receipt;
      sale.receipts = [...sale.receipts, receipt];
    }
    const result = await createOrder(payload('cash', receipt ? cashReceiptCardInfo([receipt]) : null));
    answer('cash', result, receipt !== null, sale.receipts.length ? sale.receipts : receipt ? [receipt] : []);
  };

  /** Gives the flow the database's answer to an order made without the terminal; it decides what follows. */
  const answer = (tender: Tender, result: CreateOrderResult, cashReceiptIssued: boolean, receipts: CashReceiptRecord[] = sale.receipts) =>
    send({
      type: 'orderAnswered',
      tender,
      result,
      refusal: result.success || result.commitAmbiguous ? null : orderRefusalText(result.error, takeout()),
      cashReceiptIssued,
      receipts,
      setAsideNotice: result.success ? offlineSetAsideNotice(result, readOfflineQueueCounts().review) : null,
    });

  /** The order was refused after its cash receipt was issued: the receipt is cancelled, then the failure said. */
  const undoCashReceipt = async (refusal: string) => {
    const { recovery } = live();
    sale.busy = 'approval';
    const undone = await recovery.compensateSideEffects().finally(() => {
      sale.busy = null;
    });
    fail(undone ? `${refusal} 발행된 현금영수증은 자동 취소했습니다.` : COMPENSATION_INCOMPLETE);
  };

  // ------------------------------------------------------------ completion

  const completeSale = async () => {
    const view = state();
    const { completed } = view;
    if (!completed || finished) return;
    const context = live();
    finished = true;
    send({ type: 'finishStarted' });
    try {
      if (view.print.receipt && isDesktopShell()) await printSaleReceipt(view, completed, context, sale);
    } catch (failure) {
      console.error('[POS] receipt print preparation failed; order completion continues', failure);
    } finally {
      send({ type: 'finishEnded' });
      sale.lastResult = null;
      context.props.onComplete(saleCompletion(completed, context.props));
    }
  };

  // ------------------------------------------------------------ presses and effects

  const blockedText = () => (sale.busy === 'order' ? WAIT_FOR_ORDER : sale.busy === 'choice' ? WAIT_FOR_CHOICE : sale.busy ? WAIT_FOR_APPROVAL : null);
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
          recovery.markOutcomeUnconfirmed(`GIFT_UNDO_INCOMPLETE:${sale.clientOrderId}`);
          send({ type: 'giftUndoIncomplete' });
        });
      case 'newGiftSession':
        return gift.newSession();
      case 'markOrderAmbiguous':
        return recovery.markOrderAmbiguous();
      case 'openDrawer':
        if (!isDesktopShell()) return;
        return void openCashDrawer().catch((failure) =>
          console.warn(effect.withReceipt ? '[POS] cash-receipt drawer open failed' : '[POS] cash drawer open failed', failure),
        );
      case 'undoCashReceipt':
        return void undoCashReceipt(effect.refusal);
      case 'prepaidAccountGone':
        return props.onPrepaidAccountUnavailable(effect.userId);
      case 'markUnconfirmed':
        return recovery.markOutcomeUnconfirmed(`${effect.code}:${sale.clientOrderId}`);
      case 'enterRecovery':
        return void recovery.enterAutoRecovery(effect.reason);
      case 'simplePayWarning':
        return recovery.showSimplePayWarning(`SIMPLE_PAY_UNCONFIRMED:${sale.clientOrderId}`);
      case 'tenderNotTaken':
        // A press while an earlier step or the opening's journal check runs is not taken; the notice says so.
        return console.warn('[POS] tender press not taken', { busy: sale.busy, startupChecking: recovery.marks().startupChecking });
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
    holdForRecovery,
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
      sale.clientOrderId = randomUuid();
      sale.receipts = [];
      sale.splitReceipts = [];
      sale.lastResult = null;
      prepared = false;
      send({ type: 'opened', deferral: null });
      void recovery.startupCheck(() => generations.session() === thisSession).then(() => recovery.check(sale.busy !== null));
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
    /** The simple-pay dialog could not tell whether the customer was charged: the error step shows the checkout message. */
    blockSimplePay(message: string) {
      generations.newSession();
      holdUnconfirmed(message);
    },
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
        clientOrderId: sale.clientOrderId,
        orderId: typeof view.completed?.result.orderId === 'string' ? view.completed.result.orderId : null,
        staffId: auth.staff?.id ?? null,
        lastTerminalResult: sale.lastResult,
        cashReceipts: [...sale.receipts, ...sale.splitReceipts],
        splitLines: [],
        giftRedemption: gift.result(),
      };
    },
    adoptClientOrderId(id: string) {
      sale.clientOrderId = id;
    },
    /** A receipt cancelled (the split session's come back from its record, so they are matched by their approval). */
    forgetCashReceipt(receipt: CashReceiptRecord) {
      const other = (kept: CashReceiptRecord) => kept.approval_no !== receipt.approval_no || kept.transaction_date !== receipt.transaction_date;
      sale.receipts = sale.receipts.filter(other);
      sale.splitReceipts = sale.splitReceipts.filter(other);
    },
    keepSplitReceipt(receipt: CashReceiptRecord) {
      sale.splitReceipts = [...sale.splitReceipts, receipt];
    },
    /** The recovery machine settled the sale: a fresh one starts, on the error step when it has something to say. */
    reset(text: string | null) {
      sale.clientOrderId = randomUuid();
      sale.lastResult = null;
      sale.receipts = [];
      sale.splitReceipts = [];
      send({ type: 'recoveryReset', message: text });
    },
    inFlight: () => sale.busy !== null || state().finishing,
    clientOrderId: () => sale.clientOrderId,
  };
}
