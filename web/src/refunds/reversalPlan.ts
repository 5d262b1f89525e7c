// What reversing a payment must undo at the terminal: each card or
// simple-pay approval and each cash receipt, once, read from the payment row
// the server keeps; or why it cannot be reversed from this POS. Plain data in,
// plan out; the reversal (reversal.ts) writes the plan to the outbox and runs it.
import { isPlainObject } from '../rules/values';
import type { RefundEffect } from './outbox';

export const PARTIAL_TERMINAL_TEXT = '단말 결제/현금영수증은 부분환불을 지원하지 않습니다. 전액환불만 가능합니다.';
const TERMINAL_TEXT = '이 결제는 POS에서 자동으로 환불할 수 없습니다. 카드 단말기에서 직접 취소해 주세요.';
const NOT_DESKTOP_TEXT = '단말 통신 환경이 아닙니다. 결제를 발급한 POS 본체에서 환불하세요.';

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const isRealText = (value: unknown): value is string => text(value) !== '';

export interface CardEvidence {
  approvalNo: string;
  transactionId: string;
  transactionDate: string;
  paymentMethod: 'credit' | 'easy';
}

export function cardEvidence(info: Record<string, unknown>): CardEvidence | null {
  const terminal = isPlainObject(info.kicc_terminal) ? info.kicc_terminal : info;
  const [approvalNo, transactionId, transactionDate] = [text(terminal.approval_no), text(terminal.transaction_id), text(terminal.transaction_date)];
  if (!approvalNo || !transactionId || !transactionDate) return null;
  const method = text(terminal.payment_method) || text(info.payment_method);
  return { approvalNo, transactionId, transactionDate, paymentMethod: method === 'easy' ? 'easy' : 'credit' };
}

function cashReceiptsOf(info: Record<string, unknown>): unknown[] {
  if (Array.isArray(info.cash_receipts) && info.cash_receipts.length > 0) return info.cash_receipts;
  if (isPlainObject(info.cash_receipt) && isRealText(info.cash_receipt.approval_no)) return [info.cash_receipt];
  return [];
}

const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

/** The digits of a text field, as the terminal's raw reply keeps its amounts. */
export const digitsOf = (value: unknown) => text(value).replace(/\D/g, '');

/** A simple-pay approval kept without its approval number: the terminal answered the purchase, the number came too late. */
export function isPartialEasyEvidence(info: Record<string, unknown> | null, amount: number): boolean {
  const terminal = isPlainObject(info?.kicc_terminal) ? info.kicc_terminal : null;
  if (!terminal) return false;
  // Orders keep the reply as `raw`; older ones as `raw_response`.
  const raw = isPlainObject(terminal.raw) ? terminal.raw : isPlainObject(terminal.raw_response) ? terminal.raw_response : {};
  const transactionId = text(terminal.transaction_id);
  const transactionDate = text(terminal.transaction_date);
  return (
    terminal.payment_method === 'easy' &&
    terminal.evidence_status === 'partial' &&
    !isRealText(terminal.approval_no) &&
    transactionId !== '' &&
    transactionDate !== '' &&
    text(raw.SUC) === '00' &&
    text(raw.RQ01).toUpperCase() === 'D1' &&
    text(raw.RS09) === '' &&
    text(raw.RS08) === transactionId &&
    text(raw.RS07) === transactionDate &&
    digitsOf(raw.RQ07) !== '' &&
    Number(digitsOf(raw.RQ07)) === amount
  );
}

const NO_APPROVAL_TEXT =
  '단말에서 이 결제의 승인번호를 확인하지 못해 자동 환불은 진행하지 않았습니다. 카드 단말기 거래내역에서 해당 결제를 직접 취소해 주세요.';

type Plan = { ok: true; effects: RefundEffect[] } | { ok: false; error: string };

/** The terminal effects of reversing the order's payment. */
export function planReversal(
  payment: Record<string, unknown> | null,
  full: boolean,
  cashReason: '1' | '2' | '3',
  desktop: boolean,
): Plan {
  if (!payment) return { ok: true, effects: [] };
  const amount = typeof payment.amount === 'number' ? payment.amount : 0;
  const method = text(payment.method);
  const info = isPlainObject(payment.card_info) ? payment.card_info : {};
  const card = cardEvidence(info);
  const receipts = cashReceiptsOf(info);
  const splits = Array.isArray(info.split_payments) ? info.split_payments : [];
  const terminalAmount =
    method === 'mixed'
      ? [info.remaining_payment_amount, info.additional_payment_amount, amount].find((value) => typeof value === 'number') as number
      : amount;
  const terminalPayment = (method === 'mixed' && positive(terminalAmount)) || ((method === 'card' || method === 'easy') && positive(amount));
  if (terminalPayment && !isRealText(payment.paid_at)) return { ok: false, error: TERMINAL_TEXT };
  const splitHasEvidence = splits.some((split) => isPlainObject(split) && (cardEvidence(isPlainObject(split.card_info) ? split.card_info : split) || cashReceiptsOf(split).length > 0));
  const terminalEvidence = card !== null || receipts.length > 0 || splitHasEvidence;
  const missingApprovalText = method === 'easy' && !card && isPartialEasyEvidence(info, amount) ? NO_APPROVAL_TEXT : TERMINAL_TEXT;
  if (text(payment.pg_provider) === 'kicc' && !terminalEvidence) {
    if (isRealText(payment.pg_cno) || !terminalPayment) return { ok: true, effects: [] };
    return { ok: false, error: missingApprovalText };
  }
  if (terminalEvidence && !full) return { ok: false, error: PARTIAL_TERMINAL_TEXT };
  if (terminalEvidence && !desktop) return { ok: false, error: NOT_DESKTOP_TEXT };

  const effects: RefundEffect[] = [];
  const cashEffect = (id: string, receipt: Record<string, unknown>, fallbackAmount: number): RefundEffect | null => {
    const receiptAmount = positive(receipt.amount) ? receipt.amount : fallbackAmount;
    if (!isRealText(receipt.approval_no) || !isRealText(receipt.transaction_date) || !positive(receiptAmount)) return null;
    return {
      id,
      kind: 'cash_receipt_cancel',
      state: 'prepared',
      attempts: 0,
      cash: {
        approvalNo: text(receipt.approval_no),
        transactionDate: text(receipt.transaction_date),
        amount: receiptAmount,
        reason: cashReason,
        purpose: receipt.purpose === '01' ? '01' : '00',
        mode: receipt.mode === 'voluntary' ? 'voluntary' : 'regular',
      },
    };
  };
  const cardEffect = (id: string, evidence: CardEvidence, effectAmount: number): RefundEffect => ({
    id,
    kind: 'card_d4',
    state: 'prepared',
    attempts: 0,
    card: { ...evidence, amount: effectAmount },
  });

  if (splits.length > 0) {
    if (!full) return { ok: false, error: '복합 분할결제는 전액환불만 가능합니다.' };
    for (const [index, split] of splits.entries()) {
      const n = index + 1;
      if (!isPlainObject(split)) return { ok: false, error: `복합결제 ${n}번 원거래 정보가 부족해 자동으로 환불할 수 없습니다.` };
      const splitInfo = isPlainObject(split.card_info) ? split.card_info : split;
      if (split.method === 'card' || split.method === 'easy') {
        const evidence = cardEvidence(splitInfo);
        if (!positive(split.amount) || !evidence) return { ok: false, error: `복합결제 ${n}번 카드 원승인 정보가 부족해 자동으로 환불할 수 없습니다.` };
        effects.push(cardEffect(`d4:split:${index}`, evidence, split.amount));
      }
      for (const [receiptIndex, receipt] of cashReceiptsOf(splitInfo).entries()) {
        const effect = isPlainObject(receipt) ? cashEffect(`cash:split:${index}:${receiptIndex}`, receipt, positive(split.amount) ? split.amount : 0) : null;
        if (!effect) return { ok: false, error: `복합결제 ${n}번 현금영수증 원거래 정보가 부족해 자동으로 취소할 수 없습니다.` };
        effects.push(effect);
      }
    }
    for (const [index, receipt] of receipts.entries()) {
      const effect = isPlainObject(receipt) ? cashEffect(`cash:root:${index}`, receipt, terminalAmount) : null;
      if (!effect) return { ok: false, error: '현금영수증 원거래 정보가 불완전하여 자동 취소할 수 없습니다.' };
      effects.push(effect);
    }
  } else {
    if (terminalPayment && !card) return { ok: false, error: missingApprovalText };
    if (card && positive(terminalAmount)) effects.push(cardEffect('d4:root', card, terminalAmount));
    for (const [index, receipt] of receipts.entries()) {
      const effect = isPlainObject(receipt) ? cashEffect(`cash:root:${index}`, receipt, terminalAmount) : null;
      if (!effect) return { ok: false, error: '현금영수증 원거래 정보가 부족하여 자동 취소할 수 없습니다.' };
      effects.push(effect);
    }
  }
  const seen = new Set<string>();
  return {
    ok: true,
    effects: effects.filter((effect) => {
      const source = effect.card ?? effect.cash!;
      const key = [effect.kind, source.approvalNo, effect.card?.transactionId ?? '', source.transactionDate, source.amount].join('|');
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    }),
  };
}
