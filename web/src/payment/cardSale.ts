// The card road of a sale, top to bottom: the terminal prepared, the purchase
// record begun with the order it will pay for ("dispatching"), the approval
// asked for and written to the record ("approved"), the order created with the
// record holding the very order sent ("committing"), and the record cleared.
// A definite decline releases the record (held for review, then cleared); an
// order the database refuses has its approval cancelled at the terminal; an
// outcome nobody can prove is left to the recovery machine.
import { clearPurchaseWal, beginPurchaseWal, updatePurchaseWal, type PurchaseApproval, type PurchaseRecord } from '../journals/purchaseJournal';
import { fingerprintOf } from '../journals/recordChecks';
import { failedPaymentResult } from '../native/paymentResult';
import { cancelTerminalPayment } from '../native/terminal';
import type { PaymentResult } from '../native/types';
import type { CreateOrderRequest } from '../ordering/checkout';
import { isPlainObject } from '../rules/values';
import { retryUntilTrue } from '../rules/waiting';
import {
  cancelStaleApproval,
  DECLINED_RECORD_NOT_CLEARED,
  missingApprovalFields,
  PREPARATION_FAILED,
  prepareCardTerminal,
  requestCardApproval,
  settleCardFailure,
  settleDetachedCardOutcome,
  settleIncompleteApproval,
  type CardOutcome,
} from './cardRequest';
import { cardTerminal, detachedCardDeps, incompleteApprovalDeps, staleApprovalDeps } from './cardTerminal';
import { cancelTargetOf } from './paymentRecovery';
import { cardInfoOf, cashReceiptCardInfo, orderRefusalText } from './saleOrder';
import type { PaymentStepKit } from './saleInHand';

const APPROVAL_CANCELLED = ' 결제는 자동 취소했습니다.';
const CANCEL_INCOMPLETE = ' 단말 자동 취소가 완료되지 않았습니다.';
const CARD_CANCELLED_BEFORE_REQUEST = '카드 결제를 요청하기 전에 취소했습니다.';
const APPROVAL_NOT_RECORDED = '승인된 결제 복구 기록 저장 실패: ';

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The purchase record's fingerprint: what of the order makes it this sale. */
export const purchaseFingerprint = (request: Pick<CreateOrderRequest, 'items' | 'total' | 'discount' | 'paymentMethod' | 'pickupType'>) =>
  fingerprintOf({ items: request.items, total: request.total, discount: request.discount, paymentMethod: request.paymentMethod, pickupType: request.pickupType });

/** The approval as the purchase record keeps it: identifiers trimmed, each only when not blank. */
export function purchaseApprovalOf(result: PaymentResult): PurchaseApproval {
  const kept = (value: string | null | undefined) => (value && value.trim() ? value.trim() : undefined);
  const transactionId = kept(result.transaction_id);
  const transactionDate = kept(result.transaction_date);
  return {
    approval_no: kept(result.approval_no) ?? '',
    ...(transactionId ? { transaction_id: transactionId } : {}),
    ...(transactionDate ? { transaction_date: transactionDate } : {}),
    ...(result.card_name ? { card_name: result.card_name } : {}),
    ...(result.easy_pay_brand ? { easy_pay_brand: result.easy_pay_brand } : {}),
  };
}

/** The record's order once the approval is known: the card evidence joined to the card information it had. */
export function approvedPayload(record: PurchaseRecord, method: 'card' | 'easy', cardInfo: Record<string, unknown>): Record<string, unknown> {
  const payload = record.commitPayload ?? {};
  const before = isPlainObject(payload.cardInfo) ? payload.cardInfo : {};
  return { ...payload, paymentMethod: method, cardInfo: { ...before, ...cardInfo }, clientOrderId: record.clientOrderId };
}

/** Cancels an approval at the terminal, at once and after 1.5 s; true when the terminal confirmed it. */
function cancelApproval(approval: { approval_no: string; transaction_id?: string; transaction_date?: string }, amount: number) {
  const { transaction_id: transactionId, transaction_date: transactionDate } = approval;
  if (!transactionId || !transactionDate) return Promise.resolve(false);
  return retryUntilTrue(
    async () => (await cancelTerminalPayment(approval.approval_no, transactionId, transactionDate, amount, 'credit')).success === true,
    { onError: (failure) => console.warn('[POS] D4 cancel exception after order create failure', failure) },
  );
}

/** Runs one card sale to its order, its cancel or its hand-over to the recovery machine. */
export function payCard(kit: PaymentStepKit): Promise<void> {
  const { sale, generations, live, state, send, fail, payload, createOrder, succeed, orderAmbiguous, takeout, holdForRecovery, holdUnconfirmed } = kit;
  const recovery = () => live().recovery;

  const payCard = async () => {
    if (sale.busy) return;
    const total = live().props.grandTotal;
    sale.busy = 'approval';
    // From here the cancel button asks for a cancel: before the terminal is asked it stops the
    // sale, after that it waits for the terminal's answer.
    send({ type: 'cardStarted' });
    const dispatch = generations.startDispatch();
    const isCurrent = () => generations.isDispatchCurrent(dispatch);
    const endCardRequest = () => send({ type: 'cardRequestEnded' });
    const stop = () => {
      endCardRequest();
      sale.busy = null;
    };

    // The payment module.
    const notPrepared = await prepareCardTerminal(cardTerminal, total);
    if (notPrepared || !isCurrent()) {
      stop();
      if (!notPrepared) return;
      return notPrepared.timedOut ? holdUnconfirmed(notPrepared.message) : fail(notPrepared.message);
    }

    // The purchase record, with the order it will pay for.
    let record: PurchaseRecord;
    try {
      record = await beginPurchase();
    } catch (failure) {
      stop();
      return fail(`${PREPARATION_FAILED}${errorText(failure)}`);
    }
    if (!isCurrent()) {
      // The dialog moved on before the terminal was asked: nothing was charged, the record is released.
      stop();
      return releaseUndispatched(record);
    }
    if (state().cardCancelAsked) {
      // Cancelled before the terminal was asked: nothing was charged, the sale goes back to the tenders.
      endCardRequest();
      const outcome: CardOutcome = { kind: 'declined', result: failedPaymentResult('POS_CANCEL_REQUESTED', CARD_CANCELLED_BEFORE_REQUEST) };
      return endWithoutApproval(outcome, true, record, 'POS_CANCEL_REQUESTED');
    }

    // The request.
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
      sale.busy = null;
      await settleDetachedCardOutcome(outcome, total, detachedCardDeps(record, total));
      return;
    }
    const approval = outcome.result;
    const cancelWasRequested = state().cardCancelAsked;
    send({ type: 'cardCancelRead', approved: outcome.kind === 'approved' });
    if (outcome.kind !== 'approved') return endWithoutApproval(outcome, cancelWasRequested, record, 'TERMINAL_EXPLICIT_REJECTION');
    const seenBefore = cancelTargetOf(approval, total, 'credit');
    if (seenBefore && recovery().isApprovalSettled(seenBefore)) {
      // An approval already ordered or cancelled (a lookup that found an earlier sale's): whether
      // this request charged the card is unknown, and the earlier approval is not this sale's to cancel.
      return endWithoutApproval({ kind: 'unconfirmed', result: approval, reason: 'APPROVAL_ALREADY_SETTLED' }, false, record, 'TERMINAL_EXPLICIT_REJECTION');
    }
    recovery().noteApproval(approval, total, 'credit');
    sale.lastResult = approval;
    if (missingApprovalFields(approval).length > 0) return endIncomplete(approval, total, record);

    // The approval, written to the record before anything else.
    try {
      record = await updatePurchaseWal(record, {
        state: 'approved',
        approval: purchaseApprovalOf(approval),
        commitPayload: approvedPayload(record, 'card', cardInfoOf(approval, 'card')),
      });
    } catch (failure) {
      // The approval is not kept anywhere durable: it never becomes an order. The recovery cancels it
      // (it is among the approvals seen) or keeps it as stranded for headquarters.
      console.error('[POS] purchase WAL approval write failed', failure);
      sale.busy = null;
      return holdForRecovery(`${APPROVAL_NOT_RECORDED}${errorText(failure)}`);
    }
    if (!isCurrent()) {
      // The dialog moved on between the approval and its order: the approval is never ordered.
      await cancelStaleApproval(approval, total, 'POS_CANCEL_REQUESTED', staleApprovalDeps(record, recovery())).finally(() => {
        sale.busy = null;
      });
      return;
    }
    sale.busy = null;
    await settleApprovedOrder(record, total);
  };

  /** Begins the purchase record with the order as it stands, with the cash receipts issued so far. */
  const beginPurchase = async (): Promise<PurchaseRecord> => {
    await recovery().releaseStalePaymentJournals();
    const request = payload('card', sale.receipts.length ? cashReceiptCardInfo(sale.receipts) : null);
    try {
      return await beginPurchaseWal({
        clientOrderId: request.clientOrderId,
        fingerprint: purchaseFingerprint(request),
        method: 'card',
        amount: request.total,
        commitPayload: { ...request },
      });
    } catch (failure) {
      throw new Error(`PURCHASE_WAL_WRITE_FAILED:${errorText(failure)}`);
    }
  };

  /** Holds the record for review with the reason before it is cleared: a cleared record never hides a cancellation. */
  const releaseRejected = async (record: PurchaseRecord, reason: string): Promise<boolean> => {
    const held = await updatePurchaseWal(record, { state: 'manual_review', reason: `TERMINAL_CANCELLATION_STARTED:${reason}` });
    return Boolean(await clearPurchaseWal(held));
  };

  /**
   * The sale ended before the terminal was asked: what the sale did (cash
   * receipts, the voucher) is undone first, and only then is the (still
   * "dispatching") record released; when the sale could not be undone the
   * record is held for the recovery.
   */
  const releaseUndispatched = async (record: PurchaseRecord) => {
    const undone = await recovery().compensateSideEffects();
    if (!undone) {
      await updatePurchaseWal(record, { state: 'manual_review', reason: 'SESSION_SUPERSEDED_BEFORE_TERMINAL_DISPATCH_COMPENSATION_INCOMPLETE' }).catch((failure) =>
        console.warn('[POS] undispatched purchase WAL hold failed', failure),
      );
      return;
    }
    const released = await releaseRejected(record, 'SESSION_SUPERSEDED_BEFORE_TERMINAL_DISPATCH').catch((failure) => {
      console.warn('[POS] undispatched purchase WAL release failed', failure);
      return false;
    });
    if (!released) recovery().enterAutoRecovery(DECLINED_RECORD_NOT_CLEARED);
  };

  /** A card request that brought no approval to order: the sale's side effects go back before the dialog moves on. */
  const endWithoutApproval = async (
    outcome: Exclude<CardOutcome, { kind: 'approved' }>,
    cancelWasRequested: boolean,
    record: PurchaseRecord,
    rejection: string,
  ) => {
    const end = await settleCardFailure(outcome, cancelWasRequested, {
      releaseRejected: () => releaseRejected(record, rejection),
      undoSideEffects: () => recovery().compensateSideEffects(),
      markUnconfirmed: recovery().markOutcomeUnconfirmed,
      enterAutoRecovery: (reason) => void recovery().enterAutoRecovery(reason),
    }).finally(() => {
      sale.busy = null;
    });
    if (end.next === 'error') return fail(end.message);
    // The cancel the operator asked for: back to the tender choice.
    send({ type: 'cancelled' });
  };

  /** Charged, but without what the order and a later refund need: cancelled at once, never ordered. */
  const endIncomplete = async (approval: PaymentResult, total: number, record: PurchaseRecord) => {
    const end = await settleIncompleteApproval(
      approval,
      total,
      incompleteApprovalDeps(record, {
        clientOrderId: sale.clientOrderId,
        forgetApproval: () => {
          sale.lastResult = null;
        },
        undoSideEffects: () => recovery().compensateSideEffects(),
      }),
    ).finally(() => {
      sale.busy = null;
    });
    fail(end.message);
    if (end.recovery) recovery().enterAutoRecovery(end.recovery);
  };

  /** The approval became an order or was cancelled: it is never handled again. */
  const settleApproval = (approval: PaymentResult, total: number) => {
    const target = cancelTargetOf(approval, total, 'credit');
    if (target) recovery().markApprovalSettled(target);
  };

  /** Creates the order of an approved purchase record, or cancels the approval when the database refuses it. */
  const settleApprovedOrder = async (approved: PurchaseRecord, total: number): Promise<void> => {
    let record = approved;
    // The record keeps exactly the order that is sent.
    const committing = async (sent: CreateOrderRequest) => {
      record = await updatePurchaseWal(record, { state: 'committing', commitPayload: { ...sent } });
    };
    const result = await createOrder(approved.commitPayload as unknown as CreateOrderRequest, committing);
    if (result.success) {
      generations.finishDispatch();
      if (sale.lastResult) settleApproval(sale.lastResult, total);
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
    sale.busy = 'approval';
    try {
      try {
        record = await updatePurchaseWal(record, { state: 'manual_review', reason: 'TERMINAL_CANCELLATION_STARTED:ORDER_CREATE_FAILED' });
      } catch (failure) {
        return holdForRecovery(`단말 취소 전 복구 기록을 격리하지 못했습니다. (${String(failure)})`);
      }
      const cancelled = record.approval ? await cancelApproval(record.approval, record.amount) : false;
      if (cancelled && sale.lastResult) settleApproval(sale.lastResult, total);
      const undone = await recovery().compensateSideEffects();
      if (!cancelled || !undone) return holdForRecovery(`${refused}${CANCEL_INCOMPLETE}`);
      fail(`${refused}${APPROVAL_CANCELLED}`);
      if (!(await clearPurchaseWal(record).catch(() => false))) {
        recovery().enterAutoRecovery('단말 자동 취소는 완료됐지만 결제 복구 기록을 정리하지 못했습니다.');
      }
    } finally {
      sale.busy = null;
    }
  };

  return payCard();
}
