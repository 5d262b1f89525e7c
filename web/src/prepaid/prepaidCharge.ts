// One charge of a customer's store prepaid balance, in cash or by card. A card
// charge keeps its record in the terminal journal from before the terminal is
// asked until the charge is stored; an approval whose answer was lost is
// looked for again; an approval is cancelled at the terminal only when the
// charge procedure answered that it refused the charge. A lost answer or a
// time-out of the procedure may have credited the balance, so it goes to
// manual review with the approval kept, never cancelled on a guess.
import type { PrepaidChargeApproval, PrepaidChargeRecord } from '../journals/prepaidChargeJournal';
import { isPrepaidAccountGone } from '../journals/storePrepaidJournal';
import type { PaymentResult } from '../native/types';
import { failureText } from '../native/failureCodes';
import { isPlainObject } from '../rules/values';
import {
  acquirerOf,
  chargeAmountOf,
  chargeCustomerLabel,
  CHARGE_RECOVERY_WAITS_MS,
  hasFullApproval,
  isAmbiguousTerminalFailure,
  isRecoveredChargeApproval,
  MANUAL_REVIEW_REASON_MAX,
  type ChargeCustomer,
} from './chargeRules';

export interface ChargeJournal {
  load(): Promise<PrepaidChargeRecord | null>;
  begin(intent: { storeId: string; amount: number }): Promise<PrepaidChargeRecord>;
  update(record: PrepaidChargeRecord, changes: Partial<PrepaidChargeRecord>): Promise<PrepaidChargeRecord>;
  clear(record: PrepaidChargeRecord): Promise<boolean>;
}

export interface ChargeDeps {
  isDesktop(): boolean;
  journal: ChargeJournal;
  preflight(): Promise<{ needsUserAction: boolean; summary: string }>;
  requestCardPayment(amount: number): Promise<PaymentResult>;
  resendLastTransaction(): Promise<PaymentResult>;
  cancelCard(approval: PrepaidChargeApproval, amount: number): Promise<PaymentResult>;
  /**
   * Hands the approval's payment evidence to headquarters before the charge,
   * which stands on it: an approval found again at the terminal is recorded
   * first (the checkout recorded only what it saw). Never fails.
   */
  deliverEvidence(approved: PaymentResult, amount: number, recovered: boolean): Promise<void>;
  /** The charge procedure (called with the current operator token). */
  charge(procedure: string, args: Record<string, unknown>): Promise<{ data: unknown; error: unknown }>;
  printReceipt(details: { method: 'cash' | 'card'; amount: number; newBalance: number | null; countsAsSales: boolean; card?: PaymentResult }): Promise<unknown>;
  lookupAgain(): Promise<unknown>;
  invalidateAccount(): void;
  sleep(ms: number): Promise<void>;
  now(): number;
  newRequestId(): string;
}

export interface ChargeInput {
  method: 'cash' | 'card';
  amountField: string;
  printReceipt: boolean;
  name: string;
  storeId: string;
  balance: number;
  customer: ChargeCustomer & { id: string };
}

export interface ChargeOutcome {
  /** The line shown under the form, or null. */
  message: string | null;
  /** The charge is stored: close and empty the form. */
  done: boolean;
  /** A cash charge that counts as sales: the cash receipt dialog opens with it. */
  cashReceipt?: { transactionId: string; amount: number; label: string };
}

/** The evidence state of an approval the charge found again by asking the terminal for its last transaction. */
export const PREPAID_CHARGE_RECOVERED_APPROVAL = 'prepaid_charge_approval_recovered';

export const UNCONFIRMED_APPROVAL_TEXT = '카드 승인 여부를 확인하지 못했습니다. 재결제하지 말고 점장에게 확인해주세요.';

const cut = (reason: string) => reason.slice(0, MANUAL_REVIEW_REASON_MAX);
const errorText = (error: unknown) => failureText(error) || String(error);

/** The agent's last transaction when it is this charge's approval; tries three times. */
async function recoverApproval(deps: ChargeDeps, amount: number, requestedAt: number): Promise<PaymentResult | null> {
  for (const [index, wait] of CHARGE_RECOVERY_WAITS_MS.entries()) {
    if (wait > 0) await deps.sleep(wait);
    try {
      const result = await deps.resendLastTransaction();
      if (isRecoveredChargeApproval(result, amount, requestedAt, deps.now())) return result;
      console.warn(`[POS] prepaid charge LA recovery attempt ${index + 1} failed:`, result.error_code ?? result.message);
    } catch (error) {
      console.warn(`[POS] prepaid charge LA recovery attempt ${index + 1} failed:`, error);
    }
  }
  return null;
}

type CardStep = { approved: PaymentResult; recovered: boolean; record: PrepaidChargeRecord } | { stop: string };

/** Steps of a card charge up to a stored approval; every unclear end leaves the record in manual review. */
async function approveCard(deps: ChargeDeps, input: ChargeInput, amount: number): Promise<CardStep> {
  if (!deps.isDesktop()) return { stop: '카드 충전은 POS 본체(단말 연동)에서만 가능합니다.' };
  let record: PrepaidChargeRecord | null = null;
  const review = async (reason: string) => {
    if (record) record = await deps.journal.update(record, { state: 'manual_review', reason: cut(reason) });
  };
  try {
    const pending = await deps.journal.load();
    if (pending) {
      return {
        stop: `이 POS에 확인이 필요한 선결제 카드 충전 ${pending.amount.toLocaleString('en-US')}원 기록이 남아 있습니다. 새 카드 충전을 진행하지 말고 점장에게 확인해주세요.`,
      };
    }
    const preflight = await deps.preflight();
    if (preflight.needsUserAction) return { stop: preflight.summary };
    record = await deps.journal.begin({ storeId: input.storeId, amount });
    const requestedAt = deps.now();
    let result: PaymentResult;
    let recovered = false;
    try {
      result = await deps.requestCardPayment(amount);
    } catch (error) {
      console.error('[POS] prepaid card payment exception:', error);
      const found = await recoverApproval(deps, amount, requestedAt);
      if (!found) {
        await review(`TERMINAL_EXCEPTION:${errorText(error)}`);
        return { stop: UNCONFIRMED_APPROVAL_TEXT };
      }
      result = found;
      recovered = true;
    }
    if (!result.success) {
      if (!isAmbiguousTerminalFailure(result.error_code)) {
        const cleared = await deps.journal.clear(record).catch(() => false);
        if (!cleared) await review('TERMINAL_EXPLICIT_REJECTION_CLEAR_FAILED');
        return { stop: result.message || '카드 결제가 거부되었습니다.' };
      }
      const found = await recoverApproval(deps, amount, requestedAt);
      if (!found) {
        await review(result.message || 'TERMINAL_AMBIGUOUS_FAILURE');
        return { stop: UNCONFIRMED_APPROVAL_TEXT };
      }
      result = found;
      recovered = true;
    }
    if (!hasFullApproval(result)) {
      const found = await recoverApproval(deps, amount, requestedAt);
      if (found) {
        result = found;
        recovered = true;
      }
    }
    if (!hasFullApproval(result)) {
      const approvalNo = result.approval_no?.trim();
      if (record) {
        record = await deps.journal.update(record, {
          state: 'manual_review',
          reason: 'APPROVAL_EVIDENCE_INCOMPLETE',
          ...(approvalNo ? { approval: { approval_no: approvalNo.slice(0, 32) } } : {}),
        });
      }
      return { stop: '카드 승인은 확인됐지만 취소에 필요한 승인정보가 불완전합니다. 재결제하지 말고 점장에게 확인해주세요.' };
    }
    record = await deps.journal.update(record, { state: 'approved', approval: approvalOf(result) });
    return { approved: result, recovered, record };
  } catch (error) {
    console.error('[POS] prepaid charge preparation/WAL exception:', error);
    if (!record) return { stop: `카드 충전을 시작하지 못했습니다: ${errorText(error)}` };
    await review(`PREPAID_CHARGE_PREPARATION_FAILED:${errorText(error)}`).catch(() => undefined);
    return { stop: '선결제 카드 승인 처리기록을 안전하게 저장하지 못했습니다. 재결제하지 말고 점장에게 확인해주세요.' };
  }
}

function approvalOf(result: PaymentResult): PrepaidChargeApproval {
  const optional = (key: 'transaction_id' | 'transaction_date' | 'card_name', limit: number) => {
    const value = result[key]?.trim();
    return value ? { [key]: value.slice(0, limit) } : {};
  };
  return {
    approval_no: (result.approval_no ?? '').trim().slice(0, 32),
    ...optional('transaction_id', 64),
    ...optional('transaction_date', 64),
    ...optional('card_name', 128),
  };
}

/**
 * True when the procedure's answer proves it stored nothing: only its own
 * refusal ({success: false}). A raised error proves nothing, whatever its
 * code: a copy of a charge sent at once may fail on the charge already stored.
 */
function isProvenRefusal(data: unknown, error: unknown): boolean {
  return !error && isPlainObject(data) && data.success === false;
}

const refusalText = (data: unknown, error: unknown) => {
  if (error) return (isPlainObject(error) && typeof error.message === 'string' && error.message) || '충전 실패';
  const row = isPlainObject(data) ? data : {};
  return (typeof row.message === 'string' && row.message) || (typeof row.error === 'string' && row.error) || '충전 실패';
};

/** Cancels the approval of a charge that was refused, and answers the text for the cashier. */
async function cancelRefusedCharge(
  deps: ChargeDeps,
  record: PrepaidChargeRecord,
  approval: PrepaidChargeApproval,
  amount: number,
  texts: { cancelled: string; refused: string; failed: string },
): Promise<string> {
  try {
    const cancelled = await deps.cancelCard(approval, amount);
    if (!cancelled.success) return texts.refused;
    const cleared = await deps.journal.clear(record).catch(() => false);
    if (!cleared) await deps.journal.update(record, { state: 'manual_review', reason: 'TERMINAL_CANCELLED_WAL_CLEAR_FAILED' }).catch(() => undefined);
    return texts.cancelled;
  } catch (error) {
    console.error('[POS] prepaid card cancel exception:', error);
    return texts.failed;
  }
}

/** Runs one charge; never fails. */
export async function runPrepaidCharge(deps: ChargeDeps, input: ChargeInput): Promise<ChargeOutcome> {
  const checked = chargeAmountOf(input.amountField, input.balance);
  if ('refusal' in checked) return { message: checked.refusal, done: false };
  const amount = checked.amount;

  let record: PrepaidChargeRecord | null = null;
  let card: PaymentResult | undefined;
  let recovered = false;
  if (input.method === 'card') {
    const step = await approveCard(deps, input, amount);
    if ('stop' in step) return { message: step.stop, done: false };
    record = step.record;
    card = step.approved;
    recovered = step.recovered;
  }
  const approval = record?.approval;
  const approvalNo = approval?.approval_no ?? '';

  let committed = false;
  let procedureCalled = false;
  try {
    if (record) record = await deps.journal.update(record, { state: 'committing' });
    if (card) await deps.deliverEvidence(card, amount, recovered);
    procedureCalled = true;
    const prepaidCustomer = input.customer.prepaidCustomer;
    const { data, error } = await deps.charge(prepaidCustomer ? 'pos_charge_store_prepaid_customer' : 'pos_charge_store_prepaid', {
      ...(prepaidCustomer ? { p_user_id: input.customer.id } : { p_phone: input.customer.phone }),
      p_amount: amount,
      p_method: input.method,
      p_reason: '',
      p_name: input.name.trim(),
      p_approval_no: card ? approvalNo : null,
      p_card_no: card?.card_no ?? null,
      p_card_name: card?.card_name ?? null,
      p_acquirer: card ? acquirerOf(card) : null,
      p_request_id: deps.newRequestId(),
    });
    const row = isPlainObject(data) ? data : {};
    if (error || row.success !== true) {
      const text = refusalText(data, error);
      console.error('[POS] charge_store_prepaid error:', error ?? data);
      if (isPrepaidAccountGone(error, data)) deps.invalidateAccount();
      if (!record || !approval) return { message: text, done: false };
      record = await deps.journal.update(record, { state: 'manual_review', reason: cut(`PREPAID_RPC_FAILED:${text}`) });
      if (!isProvenRefusal(data, error)) {
        return {
          message: `충전 결과를 확인하지 못했습니다. 잔액이 이미 충전됐을 수 있으니 재충전하지 말고 점장에게 확인해주세요. (승인번호 ${approvalNo})`,
          done: false,
        };
      }
      const message = await cancelRefusedCharge(deps, record, approval, amount, {
        cancelled: `충전이 실패해 카드 결제는 자동 취소되었습니다. (${text})`,
        refused: `충전 실패 — 카드 자동 취소도 거부됨. 점장에게 보고 후 단말기에서 직접 취소해주세요. (승인번호 ${approvalNo})`,
        failed: `충전 실패 — 카드 자동 취소 통신 오류. 단말기에서 직접 취소해주세요. (승인번호 ${approvalNo})`,
      });
      return { message, done: false };
    }

    committed = true;
    let clearFailed = false;
    if (record) {
      const cleared = await deps.journal.clear(record).catch(() => false);
      if (!cleared) {
        clearFailed = true;
        await deps.journal.update(record, { state: 'manual_review', reason: 'PREPAID_COMMITTED_WAL_CLEAR_FAILED' }).catch(() => undefined);
      }
    }
    const countsAsSales = row.charge_counts_as_sales === true;
    const newBalance = typeof row.new_balance === 'number' ? row.new_balance : null;
    if (input.printReceipt && deps.isDesktop()) {
      void Promise.resolve()
        .then(() => deps.printReceipt({ method: input.method, amount, newBalance, countsAsSales, card }))
        .catch((error) => console.error('[POS] 선결제 충전 영수증 출력 실패', error));
    }
    await deps.lookupAgain();
    if (clearFailed) {
      return { message: '충전과 카드 결제는 완료됐지만 복구기록 정리에 실패했습니다. 재충전하지 말고 점장에게 알려주세요.', done: false };
    }
    const transactionId = typeof row.transaction_id === 'string' ? row.transaction_id : '';
    if (input.method === 'cash' && countsAsSales && transactionId && deps.isDesktop()) {
      return { message: null, done: true, cashReceipt: { transactionId, amount, label: chargeCustomerLabel(input.customer) } };
    }
    return { message: null, done: true };
  } catch (error) {
    if (committed) {
      return { message: '선결제 충전은 완료됐지만 영수증 출력 또는 회원정보 갱신 중 오류가 발생했습니다. 재충전하지 말고 잔액을 확인해주세요.', done: false };
    }
    if (record && approval) {
      const reviewed = await deps.journal
        .update(record, { state: 'manual_review', reason: cut(`PREPAID_EXCEPTION_BEFORE_COMMIT:${errorText(error)}`) })
        .catch(() => record as PrepaidChargeRecord);
      // Once the procedure was called it may have credited the balance: the approval stays for review.
      if (procedureCalled) {
        return { message: `충전 중 오류 — 카드 결제와 잔액을 점장에게 확인해주세요. 재충전하지 마세요. (승인번호 ${approvalNo})`, done: false };
      }
      const message = await cancelRefusedCharge(deps, reviewed, approval, amount, {
        cancelled: '충전 중 오류가 발생해 카드 결제는 자동 취소되었습니다.',
        refused: `충전 중 오류 — 카드 자동 취소도 거부됐습니다. 단말기에서 직접 확인해주세요. (승인번호 ${approvalNo})`,
        failed: `충전 중 오류 — 카드는 단말기에서 직접 취소해주세요. (승인번호 ${approvalNo})`,
      });
      return { message, done: false };
    }
    if (record) {
      await deps.journal.update(record, { state: 'manual_review', reason: cut(`PREPAID_EXCEPTION_WITHOUT_APPROVAL:${errorText(error)}`) }).catch(() => undefined);
    }
    return { message: '충전 중 오류가 발생했습니다.', done: false };
  }
}
