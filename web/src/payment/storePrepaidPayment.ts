// The store prepaid road of a sale, paid in full from the customer's store
// prepaid balance. The debit is journaled before it is asked for and its
// evidence before the order; the record keeps the very order sent; the order
// it paid for is linked to it and checked before the record is cleared; a
// debit whose order the database refused is restored to the balance. What
// cannot be proven either way is held for review and goes to the recovery
// machine (headquarters' list), and the counter is released.
import { isSupabaseConfigured } from '../db/client';
import { fingerprintOf } from '../journals/recordChecks';
import {
  archiveAndClearStorePrepaidWal,
  beginStorePrepaidWal,
  classifyStorePrepaidDebit,
  clearStorePrepaidWal,
  isLinkConfirmed,
  isPrepaidAccountGone,
  linkStorePrepaidUse,
  recordStorePrepaidDebit,
  updateStorePrepaidWal,
  type StorePrepaidRecord,
} from '../journals/storePrepaidJournal';
import { isDesktopShell } from '../native/bridge';
import { offlineSetAsideNotice } from '../offline/offlineOrderQueue';
import { readOfflineQueueCounts } from '../offline/offlineQueue';
import type { CreateOrderRequest, CreateOrderResult } from '../ordering/checkout';
import { readPrepaidPrintSettings } from '../printing/printSettings';
import { isPlainObject } from '../rules/values';
import { handOverRecord } from './emergencyRecoveryLog';
import type { StorePrepaidOutcome } from './paymentFlow';
import type { PaymentStepKit } from './saleInHand';

type Rpc = (name: string, args: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;

export interface StorePrepaidJournal {
  begin: typeof beginStorePrepaidWal;
  recordDebit: typeof recordStorePrepaidDebit;
  update: typeof updateStorePrepaidWal;
  clear: typeof clearStorePrepaidWal;
  /** Archives the record of an order that exists for headquarters and clears it (or keeps it live when that fails). */
  handOver(record: StorePrepaidRecord, reason: string): Promise<void>;
}

export interface StorePrepaidSale {
  request: CreateOrderRequest;
  userId: string;
  storeId: string;
  balance: number;
  fingerprint: string;
  /** Device and operator proofs of the procedures. */
  proofs: Record<string, unknown>;
  rpc: Rpc;
  /** The record is protected by the desktop program; in a plain browser no debit is journaled, so none is made. */
  nativeProtection: boolean;
  /** Sends the order; `journal` keeps the very order sent before it goes. */
  createOrder(request: CreateOrderRequest, journal?: (sent: CreateOrderRequest) => Promise<void>): Promise<CreateOrderResult>;
  journal: StorePrepaidJournal;
}

export const PREPAID_RESTORED = ' 매장 선입금 잔액은 자동 복구되었습니다.';
const NATIVE_PROTECTION_REQUIRED = 'STORE_PREPAID_PURCHASE_WAL_NATIVE_PROTECTION_REQUIRED';
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export async function payWithStorePrepaid(sale: StorePrepaidSale): Promise<StorePrepaidOutcome> {
  const { request, journal } = sale;
  const total = request.total;
  let record: StorePrepaidRecord;
  const notJournaled = (error: string): StorePrepaidOutcome => ({
    kind: 'unresolved',
    recovery: `선입금 차감 전 OS 보호 복구 원장을 저장하지 못했습니다 (${error}).`,
  });
  if (!sale.nativeProtection) return notJournaled(NATIVE_PROTECTION_REQUIRED);
  try {
    record = await journal.begin({
      clientOrderId: request.clientOrderId,
      fingerprint: sale.fingerprint,
      userId: sale.userId,
      storeId: sale.storeId,
      amount: total,
    });
  } catch (failure) {
    return notJournaled(errorText(failure));
  }
  /** Holds the record for review with the reason; the recovery machine takes the sale. */
  const unresolved = async (reason: string, ambiguous = false): Promise<StorePrepaidOutcome> => {
    try {
      record = await journal.update(record, { state: 'manual_review', reason });
    } catch (failure) {
      console.warn('[POS] store-prepaid purchase WAL manual-review update failed', failure);
    }
    await journal.handOver(record, `STORE_PREPAID_PURCHASE_UNRESOLVED:${reason}`);
    return { kind: 'unresolved', recovery: `STORE_PREPAID_PURCHASE_UNRESOLVED:${reason}`, ...(ambiguous ? { ambiguous: true as const } : {}) };
  };

  // The debit.
  let answer: { data: unknown; error: unknown };
  try {
    answer = await sale.rpc('pos_use_store_prepaid', {
      p_user_id: sale.userId,
      p_store_id: sale.storeId,
      p_amount: total,
      p_order_id: null,
      p_reason: 'POS 매장 선결제 결제',
      // The record's id keys the debit: a resend answers the first debit instead of debiting again.
      p_request_id: record.operationId,
      ...sale.proofs,
    });
  } catch (failure) {
    return unresolved(`DEBIT_RESPONSE_AMBIGUOUS:${String(failure)}`);
  }
  const gone = answer.error !== null && answer.error !== undefined && isPrepaidAccountGone(answer.error);
  const classified = classifyStorePrepaidDebit(
    gone
      ? { response: { success: false, error: 'PREPAID_ACCOUNT_DELETED' }, expectedAmount: total }
      : { transportError: answer.error ?? undefined, response: answer.data ?? undefined, expectedAmount: total },
  );
  if (classified.outcome === 'definitive_rejection') {
    // Nothing was debited: the record is held for review with the refusal, then cleared.
    try {
      record = await journal.update(record, { state: 'manual_review', reason: `DEBIT_DEFINITIVE_REJECTION:${classified.reason}` });
      await journal.clear(record);
    } catch (failure) {
      return { kind: 'unresolved', recovery: `거절된 선입금 차감 복구 원장을 정리하지 못했습니다 (${errorText(failure)}).` };
    }
    const accountGone = isPrepaidAccountGone(classified.reason);
    return {
      kind: 'failed',
      accountGone,
      message: accountGone ? '삭제되었거나 존재하지 않는 선결제 고객입니다. 고객 연결을 해제했습니다.' : classified.reason || '잔액 차감 실패',
    };
  }
  if (classified.outcome === 'manual_review') return unresolved(classified.reason);
  try {
    record = await journal.recordDebit(record, classified);
  } catch (failure) {
    return unresolved(`STORE_PREPAID_DEBIT_EVIDENCE_WRITE_FAILED:${classified.transactionId}:${String(failure)}`);
  }

  // The order, with the debit as its evidence.
  const orderRequest: CreateOrderRequest = {
    ...request,
    paymentMethod: 'store_prepaid',
    cardInfo: {
      store_prepaid_transaction_id: classified.transactionId,
      store_prepaid_amount: total,
      store_prepaid_wal: { operation_id: record.operationId, client_order_id: record.clientOrderId, fingerprint: record.fingerprint },
    },
  };
  // The record keeps exactly the order that is sent.
  let bindingFailed = false;
  const committing = async (sent: CreateOrderRequest) => {
    try {
      record = await journal.update(record, { state: 'committing', commitPayload: { ...sent } });
    } catch (failure) {
      bindingFailed = true;
      throw failure;
    }
  };
  const result = await sale.createOrder(orderRequest, committing);
  if (bindingFailed) return restore('ORDER_PAYLOAD_BINDING_INVALID', '선입금 차감 증거와 주문 정보가 일치하지 않아 잔액을 복원하고 주문을 중단했습니다.');
  if (result.commitAmbiguous) return unresolved('ORDER_COMMIT_RESULT_AMBIGUOUS', true);
  if (!result.success) return restore('ORDER_COMMIT_DEFINITIVE_FAILURE', `${result.error ?? '주문 생성에 실패했습니다.'}${PREPAID_RESTORED}`);

  const balanceAfter = classified.newBalance ?? sale.balance - total;
  const created: StorePrepaidOutcome = { kind: 'created', result, balanceBefore: sale.balance, balanceAfter };
  const orderId = typeof result.orderId === 'string' ? result.orderId : null;
  if (!orderId) {
    // Kept offline: the replay carries the debit; linking waits for headquarters.
    await journal.handOver(record, 'STORE_PREPAID_ORDER_QUEUED_OFFLINE');
    return created;
  }
  try {
    try {
      record = await journal.update(record, {
        state: 'linking',
        order: { orderId, orderNumber: String(result.orderNumber ?? ''), recordedAt: new Date().toISOString() },
      });
    } catch (failure) {
      console.warn('[POS] store-prepaid order evidence write failed', failure);
      await journal.handOver(record, 'COMMITTED_ORDER_EVIDENCE_NOT_DURABLE');
      return created;
    }
    const linked = await linkStorePrepaidUse(async () => {
      const { data, error } = await sale.rpc('pos_link_store_prepaid_use', {
        p_txn_id: classified.transactionId,
        p_order_id: orderId,
        p_store_id: sale.storeId,
        ...sale.proofs,
      });
      return error ? { transportError: error } : { response: data };
    });
    if (!linked) {
      await journal.handOver(record, 'STORE_PREPAID_ORDER_LINK_UNCONFIRMED');
      return created;
    }
    try {
      record = await journal.update(record, { link: { transactionId: classified.transactionId, orderId, confirmedAt: new Date().toISOString() } });
    } catch (failure) {
      console.warn('[POS] store-prepaid link evidence write failed', failure);
      await journal.handOver(record, 'STORE_PREPAID_ORDER_LINK_UNCONFIRMED');
      return created;
    }
    // Only a record that proves this debit, this order and its link is cleared.
    if (!isLinkConfirmed(record, orderId, classified.transactionId)) {
      await journal.handOver(record, 'STORE_PREPAID_POST_COMMIT_CLEAR_GATE_FAILED');
      return created;
    }
    if (!(await journal.clear(record))) await journal.handOver(record, 'ORDER_COMMITTED_STORE_PREPAID_WAL_CLEAR_FAILED');
  } catch (failure) {
    console.warn('[POS] store-prepaid link evidence failed', failure);
    await journal.handOver(record, `ORDER_OR_LINK_RESULT_AMBIGUOUS:${String(failure)}`);
  }
  return created;

  /** Puts the debit back on the balance; what cannot be confirmed goes to headquarters. */
  async function restore(reason: string, message: string): Promise<StorePrepaidOutcome> {
    try {
      record = await journal.update(record, { state: 'compensating', reason });
      const { data, error } = await sale.rpc('pos_adjust_store_prepaid', {
        p_user_id: sale.userId,
        p_store_id: sale.storeId,
        p_delta: total,
        p_reason: `POS 단일 선입금 주문 실패 자동 환원 (원거래 ${record.debit?.transactionId ?? ''})`,
        p_transaction_id: record.debit?.transactionId ?? null,
        ...sale.proofs,
      });
      const confirmed =
        !error &&
        isPlainObject(data) &&
        data.success === true &&
        data.delta === total &&
        (data.new_balance === undefined || Number.isInteger(data.new_balance));
      if (!confirmed) return unresolved(error ? 'COMPENSATION_RESPONSE_AMBIGUOUS' : 'COMPENSATION_RESULT_UNCONFIRMED');
      record = await journal.update(record, {
        compensation: { originalTransactionId: record.debit!.transactionId, restoredAmount: total, confirmedAt: new Date().toISOString() },
        reason: 'ORDER_COMMIT_DEFINITIVE_FAILURE_COMPENSATED',
      });
      await journal.clear(record);
      return { kind: 'failed', message };
    } catch (failure) {
      console.warn('[POS] single store-prepaid compensation exception', failure);
      return unresolved(`COMPENSATION_RESPONSE_AMBIGUOUS:${String(failure)}`);
    }
  }
}

/** The record of an order that exists goes to headquarters' list and is cleared. */
const storePrepaidJournal: StorePrepaidJournal = {
  begin: beginStorePrepaidWal,
  recordDebit: recordStorePrepaidDebit,
  update: updateStorePrepaidWal,
  clear: clearStorePrepaidWal,
  handOver: (record, reason) => handOverRecord('storePrepaid', record, reason, { archiveAndClear: archiveAndClearStorePrepaidWal, clear: clearStorePrepaidWal }),
};

export interface StorePrepaidRoadDeps {
  /** The hosted database can be reached through its client. */
  hasDatabase(): boolean;
  /** The page runs inside the desktop program, whose journal protects the record. */
  nativeProtection(): boolean;
  journal: StorePrepaidJournal;
}

const roadDeps: StorePrepaidRoadDeps = { hasDatabase: isSupabaseConfigured, nativeProtection: isDesktopShell, journal: storePrepaidJournal };

/** The tender "선입금": the checks, the debit, the order, and what the cashier reads. */
export async function payStorePrepaid(kit: PaymentStepKit, deps: StorePrepaidRoadDeps = roadDeps): Promise<void> {
  const { sale, live, send, fail, payload, createOrder, holdForRecovery } = kit;
  const { props, storeId } = live();
  const prepaid = props.prepaidContext;
  const total = props.grandTotal;
  if (sale.busy) return;
  if (!prepaid) return fail('회원 정보가 없습니다.');
  if (prepaid.balance < total) return fail(`선입금 잔액이 부족합니다. (잔액 ${prepaid.balance}원)`);
  if (!deps.hasDatabase()) return fail('DB 연결이 없습니다.');
  if (!Number.isInteger(total) || total <= 0) return fail('선입금 차감 금액이 올바르지 않습니다.');
  if (!storeId || prepaid.storeId !== storeId) return fail('회원 선입금 매장과 현재 POS 매장이 일치하지 않습니다.');
  sale.busy = 'approval';
  send({ type: 'storePrepaidStarted' });
  const request = payload('store_prepaid', null);
  const outcome = await payWithStorePrepaid({
    request,
    userId: prepaid.userId,
    storeId,
    balance: prepaid.balance,
    fingerprint: fingerprintOf({ storeId, items: request.items, total, paymentMethod: 'store_prepaid', prepaidUserId: prepaid.userId }),
    proofs: kit.proofs(),
    rpc: kit.rpc,
    nativeProtection: deps.nativeProtection(),
    createOrder,
    journal: deps.journal,
  }).finally(() => {
    sale.busy = null;
  });
  if (outcome.kind === 'unresolved') {
    // The order that may exist keeps what the sale did; the cashier reads the checkout message.
    if (outcome.ambiguous) live().recovery.markOrderAmbiguous();
    return holdForRecovery(outcome.recovery);
  }
  const created = outcome.kind === 'created';
  send({
    type: 'prepaidAnswered',
    outcome,
    userId: prepaid.userId,
    autoPrint: created && readPrepaidPrintSettings().autoPrintReceipt,
    receipts: sale.receipts,
    setAsideNotice: created ? offlineSetAsideNotice(outcome.result, readOfflineQueueCounts().review) : null,
  });
}
