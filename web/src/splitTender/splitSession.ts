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
//
// The session composes parts of its own:
// - splitRules.ts: when a line may start, what an answer means, how a sale ends (pure);
// - splitLedger.ts: the split purchase record, its effects and lines;
// - splitPrepaid.ts: a prepaid line's debit, link and restore at the database;
// - splitGiveBack.ts: giving every line back.
// It keeps what the panel shows, the line in flight (its dispatch
// generation) and the order's commit, and runs each tender's line.
import type { CreateOrderResult } from '../ordering/checkout';
import type { PaymentResult } from '../native/types';
import type { SplitLine } from '../journals/splitJournal';
import { isSameSplitIntent, storePrepaidLinesClearable } from '../journals/splitJournal';
import { cashReceiptCardInfo, type CashReceiptRecord } from '../payment/saleOrder';
import { fingerprintOf } from '../journals/recordChecks';
import { linesTotal, splitOrderCardInfo, terminalCardInfo } from './splitOrderInfo';
import { hasCashToReturn } from '../rules/approvals';
import { PAYMENT_NOT_COMPLETED } from '../rules/simplePay';
import { isMatchingCardApproval, isOnnuriApproval, ONNURI_MESSAGE } from '../rules/terminalOutcome';
import { pollUntilMatch, type Sleep } from '../rules/waiting';
import { isStageTimeout } from '../payment/stageLimits';
import { approvalToCancel, approvedAmount, type CancelAtTerminal } from '../simplePay/approvalCancel';
import type { SplitGiftHooks } from '../giftVouchers/giftVoucherStep';
import type { GiftReceiptSplit } from '../giftVouchers/giftCashReceipt';
import { SplitGiveBack } from './splitGiveBack';
import { SplitLedger, type NewLine, type SplitJournal } from './splitLedger';
import { debitSplitPrepaid, linkPrepaidLines, restoreSplitPrepaidLine, type SplitPrepaid } from './splitPrepaid';
import {
  amountRefusal,
  approvalCheck,
  CARD_DECLINED,
  CARD_OUTCOME_UNKNOWN,
  cardAnswer,
  CASH_RETURN_REVIEW,
  heldEnd,
  ORDER_FAILED,
  ORDER_SAVE_UNCONFIRMED,
  SHELL_ONLY,
  SPLIT_LABELS,
  WAIT_FOR_LINE,
  type SeenApproval,
  type SplitEnd,
} from './splitRules';

export type { SplitJournal } from './splitLedger';
export { restoreSplitPrepaidLine, SPLIT_PREPAID_DEBIT_UNCONFIRMED, type SplitPrepaid } from './splitPrepaid';
export {
  CARD_DECLINED,
  CARD_OUTCOME_UNKNOWN,
  CHECK_AMOUNT,
  ORDER_FAILED,
  ORDER_SAVE_UNCONFIRMED,
  SHELL_ONLY,
  SPLIT_LABELS,
  WAIT_FOR_LINE,
  WAIT_FOR_ORDER,
  type SeenApproval,
  type SplitEnd,
} from './splitRules';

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
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The sale's "mixed" fingerprint. */
export const splitFingerprint = (facts: { storeId: string | null; items: unknown; total: number }) =>
  fingerprintOf({ storeId: facts.storeId, items: facts.items, total: facts.total, paymentMethod: 'mixed' });

export class SplitSession {
  private busy = false;
  private message = '';
  private ended: SplitEnd | null = null;
  private generation = 0;
  private simplePayAmount: number | null = null;
  private readonly listeners = new Set<() => void>();
  private snapshot: SplitView;
  private readonly ledger: SplitLedger;
  private readonly giving: SplitGiveBack;

  constructor(
    private readonly deps: SplitDeps,
    private readonly intent: { clientOrderId: string; fingerprint: string; total: number },
  ) {
    this.ledger = new SplitLedger(deps.journal, () => this.changed());
    this.giving = new SplitGiveBack(
      {
        cancelApproval: (approval) => deps.terminal.cancel(approval),
        cancelReceipt: (receipt) => deps.cashReceipts.cancel(receipt),
        restorePrepaid: (line) => restoreSplitPrepaidLine(deps.prepaid, line),
        ...(deps.undoGift ? { undoGift: deps.undoGift } : {}),
        openDrawer: () => deps.openDrawer(),
      },
      this.ledger,
    );
    this.snapshot = this.view();
  }

  // ------------------------------------------------------------ view

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getView = () => this.snapshot;

  private view(): SplitView {
    const lines = this.ledger.record?.lines ?? [];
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
      await this.ledger.begin(this.intent);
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
      announce: this.ledger.announceEffect,
      resolve: this.ledger.resolveEffect,
      clear: () => this.ledger.clearForGift(),
      releaseGiftOnly: (reason) => this.ledger.releaseGiftOnly(reason),
    };
  }

  /** The voucher's cash receipt, announced and resolved in the record like the deduction. */
  giftReceiptHooks(): GiftReceiptSplit {
    return { announce: this.ledger.announceEffect, resolve: this.ledger.resolveEffect };
  }

  /** The sale did not get past the voucher: a record still holding nothing at all is dropped. */
  abandon(): Promise<void> {
    return this.ledger.abandon();
  }

  private checkAmount(amount: number): string | null {
    return amountRefusal(amount, this.view().remaining, this.busy || this.ended !== null);
  }

  // ------------------------------------------------------------ lines

  /**
   * Adds a paid line (finishing the pending effect that made it); the last one
   * commits the order. `seen` is the line's terminal approval: until the line
   * is written, a hold hands it to the automatic recovery.
   */
  private async addLine(line: NewLine, needsEffect: boolean, seen: SeenApproval | null = null): Promise<void> {
    const added = await this.ledger.addLine(line, needsEffect);
    if (!added) return;
    if ('refused' in added) return this.hold(added.refused.reason, added.refused.detail, seen);
    this.message = '';
    if (added.complete) await this.commit();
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
        const announced = await this.ledger.announce({ kind: 'cash_receipt', method: 'cash', amount, request: { purpose: receiptPurpose, cashReceiptScope: 'cash' } });
        if (!announced) return this.say('현금영수증 발행 전 복구 원장 저장에 실패했습니다.');
        const issued = await this.deps.cashReceipts.issue(amount, receiptPurpose);
        if (!issued.ok) {
          if (issued.unresolved) return this.hold('CASH_RECEIPT_RESULT_AMBIGUOUS', issued.message);
          await this.ledger.finishEffect();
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
      if (!(await this.ledger.announce({ kind: 'terminal', method: 'card', amount }))) return this.say('복합결제 복구 원장을 갱신하지 못해 승인 요청을 시작하지 않았습니다.');
      sentAt = terminal.now();
      const result = await terminal.requestCardPayment(amount);
      if (!this.isCurrent(generation)) {
        terminal.recordEvidence('detached_result', amount, 'credit', result);
        return;
      }
      switch (cardAnswer(result)) {
        case 'held':
          return this.hold('TERMINAL_APPROVAL_RESULT_AMBIGUOUS', result.message || CARD_OUTCOME_UNKNOWN);
        case 'approved':
          return this.acceptTerminalApproval('card', result, amount, generation);
        case 'look_up': {
          const found = await this.lastTransaction(amount, sentAt, generation);
          if (found) return this.acceptTerminalApproval('card', found, amount, generation);
          return this.hold('TERMINAL_APPROVAL_RESULT_AMBIGUOUS', result.message || CARD_OUTCOME_UNKNOWN);
        }
        case 'declined':
          await this.ledger.finishEffect();
          this.say(result.message || CARD_DECLINED);
      }
    } catch (error) {
      if (!this.isCurrent(generation)) return;
      if (isStageTimeout(error)) {
        terminal.recordEvidence(sentAt !== null ? 'checkout_io_timeout' : 'preparation_timeout', amount, 'card');
        if (sentAt === null) return this.say('결제 준비 시간이 초과되어 승인 요청 없이 종료합니다.');
        return this.hold('TERMINAL_DISPATCH_EXCEPTION_AMBIGUOUS', '결제 처리 결과를 본사 확인으로 넘깁니다.');
      }
      if (sentAt === null) {
        await this.ledger.finishEffect();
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
    const check = approvalCheck(result, amount, paymentMethod);
    if (check.kind === 'rejected') {
      this.deps.terminal.recordEvidence('approval_rejected_at_commit', amount, paymentMethod, result);
      return this.hold('SPLIT_APPROVAL_REJECTED_AT_COMMIT', PAYMENT_NOT_COMPLETED, seen);
    }
    if (check.kind === 'incomplete') {
      // Without all three identifiers the line cannot be proven; the approval is cancelled when its number is known.
      const cancelled = check.toCancel.approvalNo ? await this.deps.terminal.cancel(check.toCancel) : false;
      if (!cancelled) {
        console.error('[POS] split incomplete approval unresolved', check.missing);
        return this.hold('TERMINAL_APPROVAL_METADATA_INCOMPLETE', `단말 응답 누락(${check.missing})으로 결제를 확인하지 못했습니다.`);
      }
      await this.ledger.finishEffect();
      return this.say(`단말 응답 정보가 부족해 분할 결제를 추가하지 않았습니다. (${check.missing})`);
    }
    await this.addLine({ method, label: SPLIT_LABELS[method], amount, paidAt: nowIso(), cardInfo: terminalCardInfo(result, method, amount) }, true, seen);
  }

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
      const announced = await this.ledger.announce({ kind: 'store_prepaid', method: 'store_prepaid', amount, request: { userId: prepaid.userId, storeId: prepaid.storeId } });
      const effectId = this.ledger.record?.pendingEffect?.effectId;
      if (!announced || !effectId) return this.say('선입금 차감 전 복구 원장 저장에 실패했습니다.');
      const debit = await debitSplitPrepaid(prepaid, amount, usable, effectId);
      if (debit.kind === 'held') return this.hold(debit.reason, debit.detail);
      if (debit.kind === 'refused') {
        await this.ledger.finishEffect();
        if (debit.accountGone) prepaid.onAccountGone(prepaid.userId);
        return this.say(debit.message);
      }
      await this.addLine(
        {
          method: 'store_prepaid',
          label: SPLIT_LABELS.store_prepaid,
          amount,
          paidAt: nowIso(),
          storePrepaidTransactionId: debit.transactionId,
          storePrepaidBalanceBefore: usable,
          storePrepaidBalanceAfter: debit.balanceAfter,
        },
        true,
      );
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  // ------------------------------------------------------------ simple-pay lines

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
        if (!(await this.ledger.announce({ kind: 'terminal', method: 'easy', amount: this.simplePayAmount ?? 0 }))) {
          throw new Error('PURCHASE_WAL_SPLIT_WRITE_FAILED: the split record refused the simple-pay effect');
        }
      },
      onDefinitiveFailure: () => this.ledger.finishEffect(),
      onDispatchSuperseded: async () => {
        const pending = this.ledger.record?.pendingEffect;
        if (pending && !(pending.kind === 'terminal' && pending.method === 'easy')) {
          await this.hold('SIMPLE_PAY_SESSION_EXPIRED_BEFORE_DISPATCH_RECONCILIATION_FAILED', PAYMENT_NOT_COMPLETED);
        } else {
          await this.ledger.finishEffect();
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
        await this.ledger.finishEffect();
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
    if (this.ledger.record?.pendingEffect) return this.hold('SIMPLE_PAY_DISPATCH_NOT_RECONCILED_ON_CANCEL', PAYMENT_NOT_COMPLETED);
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
    const record = this.ledger.record!;
    if (linesTotal(record.lines) !== record.total) {
      return this.say(`분할 결제 합계가 맞지 않습니다. 결제합계 ${linesTotal(record.lines)}원 / 주문금액 ${record.total}원`);
    }
    if (!isSameSplitIntent(record, { ...this.intent, lines: record.lines })) {
      return this.hold('ORDER_COMMIT_LEDGER_BINDING_MISMATCH', PAYMENT_NOT_COMPLETED);
    }
    if (!(await this.ledger.update({ state: 'committing', reason: undefined }))) {
      return this.hold('SPLIT_COMMIT_WRITE_FAILED', PAYMENT_NOT_COMPLETED);
    }
    const created = await this.deps.createOrder(splitOrderCardInfo(this.ledger.record!));
    if (created.success) {
      const orderId = typeof created.orderId === 'string' ? created.orderId : null;
      if ((await this.prepaidLinked(orderId)) && storePrepaidLinesClearable(this.ledger.record!, orderId) === 'clearable') {
        await this.ledger.clear();
      } else {
        // The order stands; only the prepaid use's link is left for headquarters.
        await this.ledger.handOver('STORE_PREPAID_ORDER_LINK_UNCONFIRMED');
      }
      return this.end({ kind: 'created', result: created });
    }
    if (created.commitAmbiguous) {
      // An order that may exist is never compensated: headquarters decides.
      return this.hold('ORDER_COMMIT_RESULT_AMBIGUOUS', ORDER_SAVE_UNCONFIRMED, null, true);
    }
    const error = created.error || ORDER_FAILED;
    this.end(
      await this.giving.giveBack(
        `${error} 결제는 자동 취소했습니다.`,
        'ORDER_COMMIT_DEFINITIVE_FAILURE',
        'ORDER_FAILURE_COMPENSATION_INCOMPLETE',
        (review) => `${created.error || 'ORDER_CREATE_FAILED'}:${review}`,
      ),
    );
  }

  /** Links every prepaid line to the order; true when there is none, or each link was confirmed and recorded. */
  private async prepaidLinked(orderId: string | null): Promise<boolean> {
    if (!this.ledger.record!.lines.some((line) => line.method === 'store_prepaid')) return true;
    if (orderId === null) return false;
    const links = await linkPrepaidLines(this.deps.prepaid, this.ledger.record!.lines, orderId);
    if (!links) return false;
    return (await this.ledger.update({ lines: links.lines })) && links.linked;
  }

  // ------------------------------------------------------------ holding and giving back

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
    const record = this.ledger.record;
    const cash = record ? hasCashToReturn(record.lines) : false;
    await this.ledger.review(reason);
    this.end(heldEnd(reason, cash, ambiguous));
  }

  /** "복합결제 취소": refused while a line is in flight; else every line is given back. */
  async cancel(): Promise<string | null> {
    if (this.busy) return WAIT_FOR_LINE;
    if (this.ended) return null;
    this.generation += 1;
    this.busy = true;
    this.changed();
    const record = this.ledger.record;
    if (!record || (record.lines.length === 0 && !record.giftRedemption)) {
      await this.ledger.clear();
      this.end({ kind: 'cancelled' });
      return null;
    }
    this.end(
      await this.giving.giveBack(null, 'USER_CANCELLED_SPLIT_SESSION', 'USER_CANCEL_COMPENSATION_INCOMPLETE', (review) =>
        review === CASH_RETURN_REVIEW ? 'SPLIT_USER_CANCEL_PHYSICAL_CASH_RETURN' : 'SPLIT_USER_CANCEL_COMPENSATION_INCOMPLETE',
      ),
    );
    return null;
  }
}
