// One sale paid in several parts ("lines"): card, cash or simple pay, in any
// order and amounts. Every external effect of a line is announced in the
// split purchase record before it is sent and resolved there once its result
// is known, so a crash or an unclear answer never loses money. When the lines
// reach the total the order is created once; when the order fails or the
// operator cancels, the paid lines are given back (card and simple-pay
// approvals cancelled at the terminal; cash handed back by the cashier). An
// outcome that cannot be settled here holds the record for review and hands
// the sale to the dialog's automatic recovery, which gives back what it may
// and reports every approval it cannot cancel to headquarters. Nothing that
// may have charged the customer is ever retried.
import { randomUuid } from '../browser/uuid';
import type { CreateOrderResult } from '../ordering/checkout';
import type { PaymentResult } from '../native/types';
import type { SplitEffect, SplitLine, SplitMethod, SplitRecord } from '../journals/splitJournal';
import { isSameSplitIntent, isSplitCompensationClearable, storePrepaidLinesClearable } from '../journals/splitJournal';
import { classifyStorePrepaidDebit, isPrepaidAccountGone, linkStorePrepaidUse } from '../journals/storePrepaidJournal';
import { isPlainObject } from '../rules/values';
import { cashReceiptCardInfo, type CashReceiptRecord } from '../payment/saleOrder';
import { fingerprintOf } from '../journals/recordChecks';
import { cashReceiptsOf, linesTotal, splitOrderCardInfo, terminalCardInfo } from './splitOrderInfo';
import { approvalsToCompensate, hasCashToReturn, type PaymentLine } from '../rules/approvals';
import { PAYMENT_NOT_COMPLETED, PAYMENT_NOT_COMPLETED_RETURN_CASH } from '../rules/simplePay';
import { isMatchingCardApproval, isOnnuriApproval, isUncertainFailure, ONNURI_MESSAGE } from '../rules/terminalOutcome';
import { pollUntilMatch, type Sleep } from '../rules/waiting';
import { isApprovalConfirmed, TERMINAL_APPROVAL_UNCONFIRMED, TERMINAL_CHECKOUT_TIMEOUT } from '../payment/terminalCheckout';
import { isStageTimeout } from '../payment/stageLimits';
import { approvalToCancel, approvedAmount, type ApprovalToCancel, type CancelAtTerminal } from '../simplePay/approvalCancel';
import { missingIdentifiers } from '../simplePay/simplePayApproval';
import type { SplitGiftHooks } from '../giftVouchers/giftVoucherStep';
import type { GiftReceiptSplit } from '../giftVouchers/giftCashReceipt';

export const SPLIT_PREPAID_DEBIT_UNCONFIRMED = '선입금 차감 결과를 확인하지 못했습니다';

export const SPLIT_LABELS: Record<SplitMethod, string> = { card: '신용카드', cash: '현금', easy: '간편결제', store_prepaid: '선입금' };
export const CHECK_AMOUNT = '결제할 금액을 확인해 주세요.';
export const CARD_DECLINED = '카드 결제가 거절되었습니다.';
export const CARD_OUTCOME_UNKNOWN = '복합결제 카드 승인 여부를 확인할 수 없습니다.';
export const WAIT_FOR_ORDER = '주문 저장 결과를 확인하는 중입니다. 완료될 때까지 결제 화면을 유지해 주세요.';
export const WAIT_FOR_LINE = '외부 결제 요청 결과를 확인하는 중입니다. 결과가 확정될 때까지 복합결제를 취소할 수 없습니다.';
export const ORDER_FAILED = '주문 생성에 실패했습니다.';
export const SHELL_ONLY = '카드·간편결제는 POS 본체(데스크톱 프로그램)에서만 사용할 수 있습니다.';
export const ORDER_SAVE_UNCONFIRMED = '주문 저장을 확인하지 못했습니다. 주문 목록에 없을 때만 다시 결제해 주세요.';

export interface SplitJournal {
  begin(intent: { clientOrderId: string; fingerprint: string; total: number }): Promise<SplitRecord>;
  load(): Promise<SplitRecord | null>;
  start(record: SplitRecord, effect: Omit<SplitEffect, 'effectId' | 'startedAt'>): Promise<SplitRecord>;
  finish(record: SplitRecord, effectId: string, changes: Partial<SplitRecord>): Promise<SplitRecord>;
  update(record: SplitRecord, changes: Partial<SplitRecord>): Promise<SplitRecord>;
  clear(record: SplitRecord): Promise<unknown>;
  /** Keeps the record for headquarters and clears it (never fails: a last resort keeps it live). */
  handOver(record: SplitRecord, reason: string): Promise<void>;
}

export interface SplitTerminal {
  isDesktopShell(): boolean;
  preflight(): Promise<{ needsUserAction: boolean; summary: string }>;
  requestCardPayment(amount: number): Promise<PaymentResult>;
  resendLastTransaction(): Promise<PaymentResult>;
  cancel: CancelAtTerminal;
  recordEvidence(state: string, amount: number, method: 'credit' | 'easy' | 'card', result?: PaymentResult | null): void;
  now(): number;
  sleep?: Sleep;
}

type Rpc = (name: string, args: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;

/** The linked customer's store prepaid balance, when the sale has one. */
export interface SplitPrepaid {
  userId: string;
  storeId: string;
  balance: number;
  rpc: Rpc;
  /** Device and operator proofs of the procedures. */
  proofs: Record<string, unknown>;
  onAccountGone(userId: string): void;
}

/** An approval that never became a line: the automatic recovery cancels it, or reports it to headquarters. */
export interface SeenApproval {
  result: PaymentResult;
  amount: number;
  method: 'credit' | 'easy';
}

export interface SplitDeps {
  journal: SplitJournal;
  terminal: SplitTerminal;
  /** Hands an approval to the automatic recovery's approvals seen. */
  noteApproval(approval: SeenApproval): void;
  createOrder(cardInfo: Record<string, unknown>): Promise<CreateOrderResult>;
  openDrawer(): Promise<unknown>;
  prepaid?: SplitPrepaid | null;
  cashReceipts: SplitCashReceipts;
  /** Gives the sale's gift voucher deduction back; true when nothing is left to give back. */
  undoGift?: () => Promise<boolean>;
  /** The paired store, or null without a pairing. */
  storeId: string | null;
  /** The check of earlier payment records still runs (the dialog just opened). */
  recoveryInProgress(): boolean;
  /** A line passed its checks and goes out: the customer display is told. */
  onLineStart(amount: number, label: string): void;
}

export interface SplitCashReceipts {
  issue(amount: number, purpose: '00' | '01'): Promise<{ ok: true; receipt: CashReceiptRecord } | { ok: false; message: string; unresolved?: boolean }>;
  /** True when the terminal confirmed the cancellation. */
  cancel(receipt: CashReceiptRecord): Promise<boolean>;
}

/** How the sale ended, for the payment dialog. */
export type SplitEnd =
  | { kind: 'created'; result: CreateOrderResult }
  /**
   * `retry` false: money may still be out (or cash must be handed back): only
   * closing is offered. `ambiguous`: the order may exist. `recovery`: the
   * reason the dialog's automatic recovery takes the sale with; the record,
   * held for review, stays live for it.
   */
  | { kind: 'failed'; message: string; retry: boolean; ambiguous?: true; recovery?: string }
  | { kind: 'cancelled' };

export interface SplitView {
  total: number;
  /** The store prepaid balance still usable in this sale, or null without a prepaid customer. */
  prepaidUsable: number | null;
  lines: readonly SplitLine[];
  paid: number;
  remaining: number;
  busy: boolean;
  message: string;
  ended: SplitEnd | null;
}

const nowIso = () => new Date().toISOString();
const CASH_RETURN_REVIEW = 'PHYSICAL_CASH_RETURN_REQUIRES_CONFIRMATION';
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/**
 * Puts a split sale's prepaid line back on the customer's balance, bound to
 * the debit it undoes; true when the database confirmed it.
 */
export async function restoreSplitPrepaidLine(prepaid: SplitPrepaid | null | undefined, line: SplitLine): Promise<boolean> {
  if (!prepaid) {
    console.warn('[POS] split store-prepaid auto-restore skipped: missing context');
    return false;
  }
  try {
    const { data, error } = await prepaid.rpc('pos_adjust_store_prepaid', {
      p_user_id: prepaid.userId,
      p_store_id: prepaid.storeId,
      p_delta: line.amount,
      p_reason: 'POS 복합결제 선입금 취소 자동 환원',
      p_transaction_id: line.storePrepaidTransactionId ?? null,
      ...prepaid.proofs,
    });
    const restored = !error && isPlainObject(data) && data.success === true;
    if (!restored) console.warn('[POS] split store-prepaid auto-restore failed', error ?? data);
    return restored;
  } catch (error) {
    console.warn('[POS] split store-prepaid auto-restore exception', error);
    return false;
  }
}

/** The sale's "mixed" fingerprint. */
export const splitFingerprint = (facts: { storeId: string | null; items: unknown; total: number }) =>
  fingerprintOf({ storeId: facts.storeId, items: facts.items, total: facts.total, paymentMethod: 'mixed' });

export class SplitSession {
  private record: SplitRecord | null = null;
  private busy = false;
  private message = '';
  private ended: SplitEnd | null = null;
  private generation = 0;
  private readonly listeners = new Set<() => void>();
  private snapshot: SplitView;

  constructor(
    private readonly deps: SplitDeps,
    private readonly intent: { clientOrderId: string; fingerprint: string; total: number },
  ) {
    this.snapshot = this.view();
  }

  // ------------------------------------------------------------ view

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getView = () => this.snapshot;

  private view(): SplitView {
    const lines = this.record?.lines ?? [];
    const paid = linesTotal(lines);
    const prepaid = this.deps.prepaid;
    const prepaidUsable = prepaid ? prepaid.balance - linesTotal(lines.filter((line) => line.method === 'store_prepaid')) : null;
    return { total: this.intent.total, prepaidUsable, lines, paid, remaining: Math.max(0, this.intent.total - paid), busy: this.busy, message: this.message, ended: this.ended };
  }

  private changed() {
    this.snapshot = this.view();
    for (const listener of this.listeners) listener();
  }

  private say(message: string) {
    this.message = message;
    this.changed();
  }

  private end(ended: SplitEnd) {
    this.ended = ended;
    this.busy = false;
    this.changed();
  }

  /** The dispatch generation of the line in flight; a late answer for another is evidence only. */
  isCurrent = (generation: number) => generation === this.generation && this.ended === null;

  // ------------------------------------------------------------ record

  /** Begins the record (a live record of this very sale is taken over; another one goes to headquarters). */
  async begin(): Promise<string | null> {
    const refused = this.deps.recoveryInProgress()
      ? 'SPLIT_PURCHASE_WAL_RECOVERY_IN_PROGRESS'
      : !this.deps.terminal.isDesktopShell()
        ? 'SPLIT_PURCHASE_WAL_NATIVE_PROTECTION_REQUIRED'
        : !this.deps.storeId
          ? 'SPLIT_PURCHASE_WAL_STORE_CONTEXT_REQUIRED'
          : null;
    if (refused) return `복합결제 복구 원장을 준비하지 못했습니다 (${refused}).`;
    try {
      const live = await this.deps.journal.load();
      if (live && live.clientOrderId === this.intent.clientOrderId && live.state === 'active') {
        this.record = live;
      } else {
        if (live) await this.deps.journal.handOver(live, 'NEW_SALE_AUTO_RELEASED_STALE_SPLIT');
        this.record = await this.deps.journal.begin(this.intent);
      }
      this.changed();
      return null;
    } catch (error) {
      return `복합결제 복구 원장을 준비하지 못했습니다 (${errorText(error)}).`;
    }
  }

  /**
   * The record's side of a gift voucher deducted for this sale: announced as
   * the effect under way before the company is asked, resolved with the
   * deduction, and the record dropped or sent to review when the voucher ends
   * the sale before any line was paid.
   */
  giftHooks(): SplitGiftHooks {
    return {
      announce: this.announceEffect,
      resolve: this.resolveEffect,
      clear: async () => {
        if (!this.record) return true;
        try {
          await this.deps.journal.clear(this.record);
          this.record = null;
          return true;
        } catch (error) {
          console.warn('[POS] split purchase WAL clear failed', error);
          return false;
        }
      },
      releaseGiftOnly: async (reason) => {
        const record = this.record;
        if (!record || record.lines.length > 0) return;
        this.record = null;
        await this.deps.journal.handOver({ ...record, state: 'manual_review', reason }, reason);
      },
    };
  }

  /** The voucher's cash receipt, announced and resolved in the record like the deduction. */
  giftReceiptHooks(): GiftReceiptSplit {
    return { announce: this.announceEffect, resolve: this.resolveEffect };
  }

  private announceEffect = async (effect: Omit<SplitEffect, 'effectId' | 'startedAt'>): Promise<string> => {
    if (!(await this.announce(effect)) || !this.record?.pendingEffect) throw new Error('SPLIT_PURCHASE_WAL_EFFECT_NOT_RECORDED');
    return this.record.pendingEffect.effectId;
  };

  private resolveEffect = async (effectId: string, changes: Partial<SplitRecord>): Promise<void> => {
    if (!(await this.write((record) => this.deps.journal.finish(record, effectId, changes)))) throw new Error('SPLIT_PURCHASE_WAL_EFFECT_NOT_RESOLVED');
  };

  /** The sale did not get past the voucher: a record still holding nothing at all is dropped. */
  async abandon(): Promise<void> {
    const record = this.record;
    this.record = null;
    if (record && record.lines.length === 0 && !record.pendingEffect && !record.giftRedemption) {
      await this.deps.journal.clear(record).catch((error) => console.warn('[POS] split purchase WAL clear failed', error));
    }
  }

  private async write(change: (record: SplitRecord) => Promise<SplitRecord>): Promise<boolean> {
    if (!this.record) return false;
    try {
      this.record = await change(this.record);
      this.changed();
      return true;
    } catch (error) {
      console.error('[POS] split purchase WAL update failed', error);
      return false;
    }
  }

  private announce(effect: Omit<SplitEffect, 'effectId' | 'startedAt'>) {
    return this.write((record) => this.deps.journal.start(record, effect));
  }

  /** Ends the pending effect without a line (nothing was charged). */
  private async finishEffect(): Promise<void> {
    const pending = this.record?.pendingEffect;
    if (pending) await this.write((record) => this.deps.journal.finish(record, pending.effectId, {}));
  }

  private checkAmount(amount: number): string | null {
    if (this.busy || this.ended) return WAIT_FOR_LINE;
    const remaining = this.view().remaining;
    if (!Number.isSafeInteger(amount) || amount <= 0 || amount > remaining) return CHECK_AMOUNT;
    return null;
  }

  // ------------------------------------------------------------ lines

  /**
   * Adds a paid line (finishing the pending effect that made it); the last one
   * commits the order. `seen` is the line's terminal approval: until the line
   * is written, a hold hands it to the automatic recovery.
   */
  private async addLine(line: Omit<SplitLine, 'walEffect' | 'id'> & { id?: string }, needsEffect: boolean, seen: SeenApproval | null = null): Promise<void> {
    const record = this.record;
    if (!record) return this.hold('SPLIT_RECORD_MISSING', '복합결제 승인 결과를 기록할 복구 원장이 없습니다.', seen);
    const pending = record.pendingEffect;
    let full: SplitLine;
    if (needsEffect) {
      if (!pending) return this.hold('SPLIT_EFFECT_MISSING', '복합결제 승인 요청 원장과 승인 결과를 연결할 수 없습니다.', seen);
      if (pending.amount !== line.amount || pending.method !== line.method) {
        return this.hold('SPLIT_EFFECT_MISMATCH', '복합결제 승인 요청과 결과의 결제수단 또는 금액이 일치하지 않습니다.', seen);
      }
      full = {
        ...line,
        id: `effect:${pending.effectId}`,
        walEffect: { effectId: pending.effectId, kind: pending.kind, method: line.method, requestedAmount: pending.amount, startedAt: pending.startedAt },
      };
    } else {
      full = { ...line, id: line.id ?? randomUuid() };
    }
    if (record.lines.some((existing) => existing.id === full.id)) return;
    if (linesTotal(record.lines) + full.amount > record.total) {
      return this.hold('SPLIT_LINES_EXCEED_TOTAL', '복합결제 승인 합계가 주문 금액을 초과해 결과를 자동 반영하지 않았습니다.', seen);
    }
    const lines = [...record.lines, full];
    const written = await this.write((current) =>
      pending && needsEffect ? this.deps.journal.finish(current, pending.effectId, { lines }) : this.deps.journal.update(current, { lines }),
    );
    if (!written) return this.hold('SPLIT_LINE_WRITE_FAILED', '복합결제 승인 증거 저장 실패', seen);
    this.message = '';
    if (linesTotal(lines) === record.total) await this.commit();
  }

  /** A cash line; with `receiptPurpose` a cash receipt is issued for it first, under its own effect. */
  async payByCash(amount: number, receiptPurpose: '00' | '01' | null = null): Promise<void> {
    const refused = this.checkAmount(amount);
    if (refused) return this.say(refused);
    if (receiptPurpose && !this.deps.terminal.isDesktopShell()) return this.say('현금영수증은 POS 본체(데스크톱 프로그램)에서만 발행할 수 있습니다.');
    this.deps.onLineStart(amount, SPLIT_LABELS.cash);
    this.busy = true;
    this.changed();
    try {
      const line = { method: 'cash' as const, label: SPLIT_LABELS.cash, amount, paidAt: nowIso(), cashReceived: amount };
      if (receiptPurpose) {
        const announced = await this.announce({ kind: 'cash_receipt', method: 'cash', amount, request: { purpose: receiptPurpose, cashReceiptScope: 'cash' } });
        if (!announced) return this.say('현금영수증 발행 전 복구 원장 저장에 실패했습니다.');
        const issued = await this.deps.cashReceipts.issue(amount, receiptPurpose);
        if (!issued.ok) {
          if (issued.unresolved) return this.hold('CASH_RECEIPT_RESULT_AMBIGUOUS', issued.message);
          await this.finishEffect();
          return this.say(issued.message);
        }
        await this.addLine({ ...line, cardInfo: cashReceiptCardInfo([issued.receipt]) }, true);
      } else {
        await this.addLine(line, false);
      }
      void this.deps.openDrawer().catch((error) => console.warn('[POS] split cash drawer open failed', error));
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  async payByCard(amount: number): Promise<void> {
    const refused = this.checkAmount(amount);
    if (refused) return this.say(refused);
    if (!this.deps.terminal.isDesktopShell()) return this.say(SHELL_ONLY);
    this.busy = true;
    const generation = ++this.generation;
    this.deps.onLineStart(amount, SPLIT_LABELS.card);
    this.changed();
    const { terminal } = this.deps;
    let sentAt: number | null = null;
    try {
      const report = await terminal.preflight();
      if (report.needsUserAction) return this.say(report.summary);
      if (!(await this.announce({ kind: 'terminal', method: 'card', amount }))) return this.say('복합결제 복구 원장을 갱신하지 못해 승인 요청을 시작하지 않았습니다.');
      sentAt = terminal.now();
      const result = await terminal.requestCardPayment(amount);
      if (!this.isCurrent(generation)) {
        terminal.recordEvidence('detached_result', amount, 'credit', result);
        return;
      }
      if (result.error_code === TERMINAL_CHECKOUT_TIMEOUT || result.error_code === TERMINAL_APPROVAL_UNCONFIRMED) {
        return this.hold('TERMINAL_APPROVAL_RESULT_AMBIGUOUS', result.message || CARD_OUTCOME_UNKNOWN);
      }
      if (result.success) return this.acceptTerminalApproval('card', result, amount, generation);
      if (isUncertainFailure(result)) {
        const found = await this.lastTransaction(amount, sentAt, generation);
        if (found) return this.acceptTerminalApproval('card', found, amount, generation);
        return this.hold('TERMINAL_APPROVAL_RESULT_AMBIGUOUS', result.message || CARD_OUTCOME_UNKNOWN);
      }
      await this.finishEffect();
      this.say(result.message || CARD_DECLINED);
    } catch (error) {
      if (!this.isCurrent(generation)) return;
      if (isStageTimeout(error)) {
        terminal.recordEvidence(sentAt !== null ? 'checkout_io_timeout' : 'preparation_timeout', amount, 'card');
        if (sentAt === null) return this.say('결제 준비 시간이 초과되어 승인 요청 없이 종료합니다.');
        return this.hold('TERMINAL_DISPATCH_EXCEPTION_AMBIGUOUS', '결제 처리 결과를 본사 확인으로 넘깁니다.');
      }
      if (sentAt === null) {
        await this.finishEffect();
        return this.say(`Payment module preparation failed: ${errorText(error)}`);
      }
      const found = await this.lastTransaction(amount, sentAt, generation);
      if (found) return this.acceptTerminalApproval('card', found, amount, generation);
      return this.hold('TERMINAL_DISPATCH_EXCEPTION_AMBIGUOUS', `복합결제 단말기 통신 오류: ${errorText(error)}`);
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  private lastTransaction(amount: number, sentAt: number, generation: number): Promise<PaymentResult | null> {
    const { terminal } = this.deps;
    return pollUntilMatch({
      lookup: () => terminal.resendLastTransaction(),
      matches: (found) => isMatchingCardApproval(found, { expectedAmount: amount, sentAtMs: sentAt, nowMs: terminal.now() }),
      isActive: () => this.isCurrent(generation),
      ...(terminal.sleep ? { sleep: terminal.sleep } : {}),
      onLookupError: (error, attempt) => console.warn(`[POS] split last-transaction recovery attempt ${attempt} failed`, error),
    });
  }

  /** A terminal approval (card or simple pay) for a line of `amount`. */
  private async acceptTerminalApproval(method: 'card' | 'easy', result: PaymentResult, amount: number, generation: number): Promise<void> {
    const paymentMethod = method === 'easy' ? 'easy' : 'credit';
    if (!this.isCurrent(generation)) {
      this.deps.terminal.recordEvidence('detached_approval', amount, paymentMethod, result);
      return;
    }
    const seen: SeenApproval = { result, amount, method: paymentMethod };
    if (!isApprovalConfirmed(result, amount)) {
      this.deps.terminal.recordEvidence('approval_rejected_at_commit', amount, paymentMethod, result);
      return this.hold('SPLIT_APPROVAL_REJECTED_AT_COMMIT', PAYMENT_NOT_COMPLETED, seen);
    }
    const missing = missingIdentifiers(result);
    if (missing) {
      // Without all three identifiers the line cannot be proven; the approval is cancelled when its number is known.
      const partial: ApprovalToCancel = {
        approvalNo: (result.approval_no ?? '').trim(),
        transactionId: (result.transaction_id ?? '').trim(),
        transactionDate: (result.transaction_date ?? '').trim(),
        amount,
        paymentMethod,
      };
      const cancelled = partial.approvalNo ? await this.deps.terminal.cancel(partial) : false;
      if (!cancelled) {
        console.error('[POS] split incomplete approval unresolved', missing);
        return this.hold('TERMINAL_APPROVAL_METADATA_INCOMPLETE', `단말 응답 누락(${missing})으로 결제를 확인하지 못했습니다.`);
      }
      await this.finishEffect();
      return this.say(`단말 응답 정보가 부족해 분할 결제를 추가하지 않았습니다. (${missing})`);
    }
    await this.addLine({ method, label: SPLIT_LABELS[method], amount, paidAt: nowIso(), cardInfo: terminalCardInfo(result, method, amount) }, true, seen);
  }

  // ------------------------------------------------------------ store prepaid lines

  async payByStorePrepaid(amount: number): Promise<void> {
    const refused = this.checkAmount(amount);
    if (refused) return this.say(refused);
    const prepaid = this.deps.prepaid;
    if (!prepaid) return this.say('회원 정보가 있어야 선입금을 사용할 수 있습니다.');
    const usable = this.view().prepaidUsable ?? 0;
    if (amount > usable) return this.say(`선입금 잔액이 부족합니다. (사용 가능 ${usable}원)`);
    this.busy = true;
    this.deps.onLineStart(amount, SPLIT_LABELS.store_prepaid);
    this.changed();
    try {
      const announced = await this.announce({ kind: 'store_prepaid', method: 'store_prepaid', amount, request: { userId: prepaid.userId, storeId: prepaid.storeId } });
      const effectId = this.record?.pendingEffect?.effectId;
      if (!announced || !effectId) return this.say('선입금 차감 전 복구 원장 저장에 실패했습니다.');
      let answer: { data: unknown; error: unknown };
      try {
        answer = await prepaid.rpc('pos_use_store_prepaid', {
          p_user_id: prepaid.userId,
          p_store_id: prepaid.storeId,
          p_amount: amount,
          p_order_id: null,
          p_reason: 'POS 복합결제 선입금 결제',
          // The recorded effect's id keys the debit: a resend answers the first debit instead of debiting again.
          p_request_id: effectId,
          ...prepaid.proofs,
        });
      } catch (error) {
        console.error('[POS] split store-prepaid pay exception', error);
        return this.hold('STORE_PREPAID_DEBIT_RESULT_AMBIGUOUS', `복합결제 선입금 차감 요청 결과를 확인할 수 없습니다 (${errorText(error)}).`);
      }
      const gone = Boolean(answer.error) && isPrepaidAccountGone(answer.error);
      const debit = classifyStorePrepaidDebit(
        gone ? { response: { success: false, error: 'PREPAID_ACCOUNT_DELETED' }, expectedAmount: amount } : { transportError: answer.error ?? undefined, response: answer.data ?? undefined, expectedAmount: amount },
      );
      if (debit.outcome === 'manual_review') {
        // The code goes to the log and headquarters' record; the cashier reads what it means.
        console.warn('[POS] split store-prepaid debit unresolved', `SPLIT_STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS:${debit.reason || 'NO_RESPONSE'}`);
        return this.hold('STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS', SPLIT_PREPAID_DEBIT_UNCONFIRMED);
      }
      if (debit.outcome === 'definitive_rejection') {
        await this.finishEffect();
        if (isPrepaidAccountGone(debit.reason)) {
          prepaid.onAccountGone(prepaid.userId);
          return this.say('삭제되었거나 존재하지 않는 선결제 고객입니다. 고객 연결을 해제했습니다.');
        }
        return this.say(debit.reason || '선입금 차감 실패');
      }
      const balanceAfter = typeof debit.newBalance === 'number' ? debit.newBalance : Math.max(0, usable - amount);
      await this.addLine(
        {
          method: 'store_prepaid',
          label: SPLIT_LABELS.store_prepaid,
          amount,
          paidAt: nowIso(),
          storePrepaidTransactionId: debit.transactionId,
          storePrepaidBalanceBefore: usable,
          storePrepaidBalanceAfter: balanceAfter,
        },
        true,
      );
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  /** Links every prepaid line to the order; true when each link was confirmed. */
  private async linkPrepaidLines(orderId: string): Promise<boolean> {
    const prepaid = this.deps.prepaid;
    const record = this.record!;
    const lines = [...record.lines];
    let linked = true;
    for (const [index, line] of lines.entries()) {
      if (line.method !== 'store_prepaid') continue;
      if (!prepaid || !line.storePrepaidTransactionId) {
        console.warn('[POS] split store-prepaid transaction link skipped: store context missing');
        return false;
      }
      const confirmed = await linkStorePrepaidUse(async () => {
        const { data, error } = await prepaid.rpc('pos_link_store_prepaid_use', {
          p_txn_id: line.storePrepaidTransactionId,
          p_order_id: orderId,
          p_store_id: prepaid.storeId,
          ...prepaid.proofs,
        });
        return error ? { transportError: error } : { response: data };
      });
      if (!confirmed) {
        console.warn('[POS] split store-prepaid transaction link remains unconfirmed', line.id);
        linked = false;
        break;
      }
      lines[index] = { ...line, storePrepaidLinkedOrderId: orderId };
    }
    return (await this.write((current) => this.deps.journal.update(current, { lines }))) && linked;
  }

  // ------------------------------------------------------------ simple-pay lines

  private simplePayAmount: number | null = null;

  /** Opens a simple-pay line: answers its dispatch generation, or null when refused. */
  beginSimplePayLine(amount: number): number | null {
    const refused = this.checkAmount(amount);
    if (refused) {
      this.say(refused);
      return null;
    }
    if (!this.deps.terminal.isDesktopShell()) {
      this.say(SHELL_ONLY);
      return null;
    }
    this.busy = true;
    this.simplePayAmount = amount;
    this.changed();
    return ++this.generation;
  }

  /** The simple-pay dialog's callbacks for the line in flight. */
  simplePayCallbacks() {
    return {
      onBeforeDispatch: async () => {
        if (!(await this.announce({ kind: 'terminal', method: 'easy', amount: this.simplePayAmount ?? 0 }))) {
          throw new Error('PURCHASE_WAL_SPLIT_WRITE_FAILED: the split record refused the simple-pay effect');
        }
      },
      onDefinitiveFailure: () => this.finishEffect(),
      onDispatchSuperseded: async () => {
        const pending = this.record?.pendingEffect;
        if (pending && !(pending.kind === 'terminal' && pending.method === 'easy')) {
          await this.hold('SIMPLE_PAY_SESSION_EXPIRED_BEFORE_DISPATCH_RECONCILIATION_FAILED', PAYMENT_NOT_COMPLETED);
        } else {
          await this.finishEffect();
        }
      },
    };
  }

  /** The simple-pay dialog handed an approval back. */
  async acceptSimplePayLine(result: PaymentResult, generation: number, amount: number): Promise<void> {
    this.simplePayAmount = null;
    try {
      if (isOnnuriApproval({ easyPayBrand: result.easy_pay_brand, cardName: result.card_name, rawResponse: result.raw_response })) {
        const own = approvalToCancel(result, approvedAmount(result, amount), 'easy');
        const cancelled = own ? await this.deps.terminal.cancel(own) : false;
        if (!cancelled) {
          const seen: SeenApproval = { result, amount, method: 'easy' };
          return this.hold('ONNURI_SIMPLE_PAY_COMPENSATION_INCOMPLETE', `${ONNURI_MESSAGE} 승인 자동 취소가 완료되지 않았습니다.`, seen);
        }
        await this.finishEffect();
        this.generation += 1;
        return this.say(`${ONNURI_MESSAGE} 승인된 결제는 자동 취소했습니다.`);
      }
      await this.acceptTerminalApproval('easy', result, amount, generation);
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  /** The operator left the simple-pay dialog; a request that may have gone out is never forgotten. */
  async exitSimplePayLine(): Promise<void> {
    this.generation += 1;
    this.simplePayAmount = null;
    this.busy = false;
    if (this.record?.pendingEffect) return this.hold('SIMPLE_PAY_DISPATCH_NOT_RECONCILED_ON_CANCEL', PAYMENT_NOT_COMPLETED);
    this.changed();
  }

  /** The simple-pay dialog could not settle the line: the sale cannot go on. */
  blockSimplePayLine(message: string): Promise<void> {
    this.generation += 1;
    this.simplePayAmount = null;
    this.busy = false;
    return this.hold('SIMPLE_PAY_LINE_BLOCKED', message);
  }

  // ------------------------------------------------------------ order

  private async commit(): Promise<void> {
    const record = this.record!;
    if (linesTotal(record.lines) !== record.total) {
      return this.say(`분할 결제 합계가 맞지 않습니다. 결제합계 ${linesTotal(record.lines)}원 / 주문금액 ${record.total}원`);
    }
    if (!isSameSplitIntent(record, { ...this.intent, lines: record.lines })) {
      return this.hold('ORDER_COMMIT_LEDGER_BINDING_MISMATCH', PAYMENT_NOT_COMPLETED);
    }
    if (!(await this.write((current) => this.deps.journal.update(current, { state: 'committing', reason: undefined })))) {
      return this.hold('SPLIT_COMMIT_WRITE_FAILED', PAYMENT_NOT_COMPLETED);
    }
    const created = await this.deps.createOrder(splitOrderCardInfo(this.record!));
    if (created.success) {
      const hasPrepaid = this.record!.lines.some((line) => line.method === 'store_prepaid');
      const orderId = typeof created.orderId === 'string' ? created.orderId : null;
      const linked = !hasPrepaid || (orderId !== null && (await this.linkPrepaidLines(orderId)));
      if (linked && storePrepaidLinesClearable(this.record!, orderId) === 'clearable') {
        await this.deps.journal.clear(this.record!).catch((error) => console.warn('[POS] split purchase WAL clear failed', error));
      } else {
        // The order stands; only the prepaid use's link is left for headquarters.
        await this.deps.journal.handOver({ ...this.record!, state: 'manual_review', reason: 'STORE_PREPAID_ORDER_LINK_UNCONFIRMED' }, 'STORE_PREPAID_ORDER_LINK_UNCONFIRMED');
      }
      this.record = null;
      return this.end({ kind: 'created', result: created });
    }
    if (created.commitAmbiguous) {
      // An order that may exist is never compensated: headquarters decides.
      return this.hold('ORDER_COMMIT_RESULT_AMBIGUOUS', ORDER_SAVE_UNCONFIRMED, null, true);
    }
    const error = created.error || ORDER_FAILED;
    this.end(
      await this.giveBack(
        `${error} 결제는 자동 취소했습니다.`,
        'ORDER_COMMIT_DEFINITIVE_FAILURE',
        'ORDER_FAILURE_COMPENSATION_INCOMPLETE',
        (review) => `${created.error || 'ORDER_CREATE_FAILED'}:${review}`,
      ),
    );
  }

  // ------------------------------------------------------------ giving back

  /**
   * Cancels every uncompensated card and simple-pay line and restores every
   * prepaid line, marking each one given back; cancels the cash lines'
   * receipts. Answers whether every non-cash line was given back.
   */
  private async compensateLines(reason: string): Promise<boolean> {
    let allGiven = true;
    const record = this.record;
    if (!record) return allGiven;
    const lines = [...record.lines];
    for (const [index, line] of lines.entries()) {
      if (line.compensationCompleted) continue;
      if (line.method === 'cash') {
        // The cash itself goes back by hand; its receipts are cancelled here.
        for (const receipt of cashReceiptsOf(line)) allGiven = (await this.deps.cashReceipts.cancel(receipt)) && allGiven;
        continue;
      }
      if (line.method === 'store_prepaid') {
        if (await restoreSplitPrepaidLine(this.deps.prepaid, line)) lines[index] = { ...line, compensationCompleted: true };
        else allGiven = false;
        continue;
      }
      const [approval] = approvalsToCompensate([line as PaymentLine]);
      if (!approval) {
        console.error('[POS] split payment auto-cancel metadata missing', line.id);
        allGiven = false;
        continue;
      }
      const cancelled = await this.deps.terminal.cancel(approval);
      if (cancelled) lines[index] = { ...line, compensationCompleted: true };
      else allGiven = false;
    }
    // A record with an effect still open cannot be "compensating": it goes straight to review.
    await this.write((current) => this.deps.journal.update(current, { lines, reason, state: current.pendingEffect ? 'manual_review' : 'compensating' }));
    return allGiven;
  }

  /**
   * Gives every line back. When everything went back and no cash was paid, the
   * record is cleared and the sale may be tried again (answered as cancelled
   * when there is no `doneMessage`); otherwise the record is held for review
   * (`incompleteReason`, or the cash return's when cash was paid) and the
   * sale goes to the automatic recovery with the reason `recoveryReason`
   * makes of the review's.
   */
  private async giveBack(
    doneMessage: string | null,
    reason: string,
    incompleteReason: string,
    recoveryReason: (reviewReason: string) => string,
  ): Promise<SplitEnd> {
    const linesGiven = await this.compensateLines(reason);
    const giftGiven = this.deps.undoGift ? await this.deps.undoGift().catch(() => false) : true;
    const allGiven = linesGiven && giftGiven;
    const record = this.record;
    const cash = record ? hasCashToReturn(record.lines) : false;
    if (cash) void this.deps.openDrawer().catch((error) => console.warn('[POS] split cash return drawer open failed', error));
    if (record && allGiven && isSplitCompensationClearable(record) === 'clearable') {
      await this.deps.journal.clear(record).catch((error) => console.warn('[POS] split purchase WAL clear failed', error));
      this.record = null;
      return doneMessage === null ? { kind: 'cancelled' } : { kind: 'failed', message: doneMessage, retry: true };
    }
    const reviewReason = cash ? CASH_RETURN_REVIEW : incompleteReason;
    await this.review(reviewReason);
    return { kind: 'failed', message: cash ? PAYMENT_NOT_COMPLETED_RETURN_CASH : PAYMENT_NOT_COMPLETED, retry: false, recovery: recoveryReason(reviewReason) };
  }

  /** The record goes to "manual_review" with the reason and stays live for the automatic recovery; the session lets go of it. */
  private async review(reason: string): Promise<void> {
    const record = this.record;
    this.record = null;
    if (!record) return;
    try {
      await this.deps.journal.update(record, { state: 'manual_review', reason });
    } catch (error) {
      console.warn('[POS] split purchase WAL manual-review update failed', error);
    }
  }

  /**
   * An outcome nobody can settle here: the record is held for review with the
   * reason and the sale goes to the automatic recovery, which gives back the
   * paid lines it may (unless an order may exist: `ambiguous`), cancels `seen`
   * (an approval that never became a line) and reports to headquarters every
   * approval it cannot cancel. The sale is over and never retried from here.
   */
  private async hold(reason: string, detail: string, seen: SeenApproval | null = null, ambiguous = false): Promise<void> {
    // What happened stays in the log and the record; the cashier reads the checkout message.
    console.warn('[POS] split sale held for headquarters', reason, detail);
    if (seen) this.deps.noteApproval(seen);
    const cash = this.record ? hasCashToReturn(this.record.lines) : false;
    await this.review(reason);
    const message = ambiguous ? ORDER_SAVE_UNCONFIRMED : cash ? PAYMENT_NOT_COMPLETED_RETURN_CASH : PAYMENT_NOT_COMPLETED;
    this.end({ kind: 'failed', message, retry: false, recovery: `SPLIT_PURCHASE_UNRESOLVED:${reason}`, ...(ambiguous ? { ambiguous: true as const } : {}) });
  }

  /** "복합결제 취소": refused while a line is in flight; else every line is given back. */
  async cancel(): Promise<string | null> {
    if (this.busy) return WAIT_FOR_LINE;
    if (this.ended) return null;
    this.generation += 1;
    this.busy = true;
    this.changed();
    if (!this.record || (this.record.lines.length === 0 && !this.record.giftRedemption)) {
      if (this.record) await this.deps.journal.clear(this.record).catch((error) => console.warn('[POS] split purchase WAL clear failed', error));
      this.record = null;
      this.end({ kind: 'cancelled' });
      return null;
    }
    this.end(
      await this.giveBack(null, 'USER_CANCELLED_SPLIT_SESSION', 'USER_CANCEL_COMPENSATION_INCOMPLETE', (review) =>
        review === CASH_RETURN_REVIEW ? 'SPLIT_USER_CANCEL_PHYSICAL_CASH_RETURN' : 'SPLIT_USER_CANCEL_COMPENSATION_INCOMPLETE',
      ),
    );
    return null;
  }
}
