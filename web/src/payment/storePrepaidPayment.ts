// A sale paid in full from the customer's store prepaid balance. The debit is
// journaled before it is asked for and its evidence before the order; the
// order it paid for is linked to it; a debit whose order the database refused
// is restored to the balance. What cannot be proven either way goes to
// headquarters' list with the record, and the counter is released.
import {
  beginStorePrepaidWal,
  classifyStorePrepaidDebit,
  clearStorePrepaidWal,
  isPrepaidAccountGone,
  linkStorePrepaidUse,
  recordStorePrepaidDebit,
  updateStorePrepaidWal,
  type StorePrepaidRecord,
} from '../journals/storePrepaidJournal';
import type { CreateOrderRequest, CreateOrderResult } from '../ordering/checkout';
import { isPlainObject } from '../rules/values';

type Rpc = (name: string, args: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;

export interface StorePrepaidJournal {
  begin: typeof beginStorePrepaidWal;
  recordDebit: typeof recordStorePrepaidDebit;
  update: typeof updateStorePrepaidWal;
  clear: typeof clearStorePrepaidWal;
  /** Archives the record for headquarters and clears it (or keeps it live when that fails). */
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
  createOrder(request: CreateOrderRequest): Promise<CreateOrderResult>;
  journal: StorePrepaidJournal;
}

export type StorePrepaidOutcome =
  | { kind: 'created'; result: CreateOrderResult; balanceBefore: number; balanceAfter: number }
  | { kind: 'failed'; message: string; accountGone?: boolean }
  | { kind: 'unresolved'; message: string };

export const PREPAID_UNRESOLVED = '매장 선입금 처리 결과를 확인하지 못했습니다. 본사 확인 목록에 기록했습니다. 고객 잔액을 다시 차감하지 마세요.';
export const PREPAID_RESTORED = ' 매장 선입금 잔액은 자동 복구되었습니다.';

export async function payWithStorePrepaid(sale: StorePrepaidSale): Promise<StorePrepaidOutcome> {
  const { request, journal } = sale;
  const total = request.total;
  let record: StorePrepaidRecord;
  try {
    record = await journal.begin({
      clientOrderId: request.clientOrderId,
      fingerprint: sale.fingerprint,
      userId: sale.userId,
      storeId: sale.storeId,
      amount: total,
    });
  } catch (failure) {
    return { kind: 'failed', message: `선입금 차감 전 OS 보호 복구 원장을 저장하지 못했습니다 (${String(failure)}).` };
  }
  const unresolved = async (reason: string): Promise<StorePrepaidOutcome> => {
    await journal.handOver(record, `STORE_PREPAID_PURCHASE_UNRESOLVED:${reason}`);
    return { kind: 'unresolved', message: PREPAID_UNRESOLVED };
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
    await journal.clear(record).catch(() => journal.handOver(record, `DEBIT_DEFINITIVE_REJECTION:${classified.reason}`));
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
  try {
    record = await journal.update(record, { state: 'committing', commitPayload: { ...orderRequest } });
  } catch (failure) {
    return restore(`ORDER_PAYLOAD_BINDING_INVALID:${String(failure)}`, '선입금 차감 증거와 주문 정보가 일치하지 않아 잔액을 복원하고 주문을 중단했습니다.');
  }
  const result = await sale.createOrder(orderRequest);
  if (result.commitAmbiguous) return unresolved('ORDER_COMMIT_RESULT_AMBIGUOUS');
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
    record = await journal.update(record, {
      state: 'linking',
      order: { orderId, orderNumber: String(result.orderNumber ?? ''), recordedAt: new Date().toISOString() },
    });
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
    await journal.clear(record);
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
