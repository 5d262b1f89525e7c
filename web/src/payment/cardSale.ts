// The card step of a sale: the terminal prepared, the approval asked for,
// written to the purchase journal with the order it pays for, and the order
// created; an order the database refuses has its approval cancelled at the
// terminal, an outcome nobody can prove is left to the recovery machine.
import { clearPurchaseWal, beginPurchaseWal, updatePurchaseWal, type PurchaseRecord } from '../journals/purchaseJournal';
import { fingerprintOf } from '../journals/recordChecks';
import { failedPaymentResult } from '../native/paymentResult';
import { cancelTerminalPayment } from '../native/terminal';
import type { PaymentResult } from '../native/types';
import type { CreateOrderRequest } from '../ordering/checkout';
import { retryUntilTrue } from '../rules/waiting';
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
import { cancelTargetOf } from './paymentRecovery';
import { cardInfoOf, orderRefusalText } from './saleOrder';
import type { PaymentStepKit } from './saleInHand';

const APPROVAL_CANCELLED = ' 결제는 자동 취소했습니다.';
const CANCEL_INCOMPLETE = ' 단말 자동 취소가 완료되지 않았습니다.';
const CARD_CANCELLED_BEFORE_REQUEST = '카드 결제를 요청하기 전에 취소했습니다.';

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
  const { sale, generations, live, state, send, fail, payload, createOrder, succeed, orderAmbiguous, takeout } = kit;

  const payCard = async () => {
    if (sale.busy) return;
    const { props, recovery, storeId } = live();
    const total = props.grandTotal;
    sale.busy = 'approval';
    // From here the cancel button asks for a cancel: before the terminal is asked it stops the
    // sale, after that it waits for the terminal's answer.
    send({ type: 'cardStarted' });
    const dispatch = generations.startDispatch();
    const isCurrent = () => generations.isDispatchCurrent(dispatch);
    const endCardRequest = () => send({ type: 'cardRequestEnded' });
    const notPrepared = await prepareCardTerminal(cardTerminal, total);
    if (notPrepared || !isCurrent()) {
      endCardRequest();
      sale.busy = null;
      if (!notPrepared) return;
      fail(notPrepared.message);
      if (notPrepared.timedOut) recovery.markOutcomeUnconfirmed(`PREPARATION_TIMEOUT:${sale.clientOrderId}`);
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
      sale.busy = null;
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
      sale.busy = null;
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
    sale.lastResult = approval;
    if (missingApprovalFields(approval).length > 0) {
      // Charged, but without what the order and a later refund need: cancelled at once, never ordered.
      const end = await settleIncompleteApproval(
        approval,
        total,
        incompleteApprovalDeps(record, {
          clientOrderId: sale.clientOrderId,
          forgetApproval: () => {
            sale.lastResult = null;
          },
          undoSideEffects: () => recovery.compensateSideEffects(),
        }),
      ).finally(() => {
        sale.busy = null;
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
      sale.busy = null;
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
        sale.busy = null;
      });
      return;
    }
    sale.busy = null;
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
      sale.busy = null;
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
        fail(refused);
        recovery.enterAutoRecovery(`단말 취소 전 복구 기록을 격리하지 못했습니다. (${String(failure)})`);
        return;
      }
      const cancelled = record.approval ? await cancelApproval(record.approval, record.amount) : false;
      if (cancelled && sale.lastResult) settleApproval(sale.lastResult, total);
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
      sale.busy = null;
    }
  };

  return payCard();
}
