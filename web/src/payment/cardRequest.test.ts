import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PaymentResult } from '../native/types';
import {
  cancelStaleApproval,
  CARD_DECLINED,
  DECLINED_RECORD_NOT_CLEARED,
  prepareCardTerminal,
  PREPARATION_FAILED,
  PREPARATION_TIMEOUT,
  requestCardApproval,
  settleCardFailure,
  TERMINAL_RESULT_UNKNOWN,
  settleDetachedCardOutcome,
  settleIncompleteApproval,
  SALE_NOT_COMPLETED,
  CANCELLED_RECORD_NOT_CLEARED,
  type CardOutcome,
  type CardTerminal,
} from './cardRequest';
import { forgetOrphanApproval, readOrphanApproval, rememberOrphanApproval } from './detachedApproval';

const evidence = vi.hoisted(() => [] as string[]);
vi.mock('./checkoutEvidenceJournal', () => ({ recordCheckoutEvent: (state: string) => evidence.push(state) }));

// Terminal dates are the computer's local time: build every instant the same way.
const SENT = new Date(2026, 11, 17, 10, 30, 0).getTime();
const terminalDate = (secondsAfterSend: number) => {
  const at = new Date(SENT + secondsAfterSend * 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(at.getFullYear() % 100)}${two(at.getMonth() + 1)}${two(at.getDate())}${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`;
};

const approval = (changes: Partial<PaymentResult> = {}, raw: Record<string, string> = {}): PaymentResult => ({
  success: true,
  error_code: null,
  approval_no: '40871925',
  transaction_id: 'TX-1',
  transaction_date: terminalDate(3),
  card_name: '신한카드',
  card_no: null,
  message: '정상승인',
  easy_pay_brand: null,
  raw_response: { SUC: '00', RS04: '0000', RQ01: 'D1', RQ07: '2,800', ...raw },
  ...changes,
});
const failure = (code: string, raw: Record<string, string> | null = { SUC: '01', RS04: '8001' }): PaymentResult => ({
  ...approval({ success: false, error_code: code, approval_no: null, transaction_id: null, transaction_date: null, message: '거절' }),
  raw_response: raw,
});

function terminalWith({ answer, lookups = [] }: { answer: PaymentResult | Error; lookups?: PaymentResult[] }) {
  const queue = [...lookups];
  // The request takes ten seconds at the terminal.
  let clock = SENT;
  const terminal: CardTerminal = {
    preflight: vi.fn(async () => ({ needsUserAction: false, summary: '' })),
    requestCard: vi.fn(async () => {
      clock = SENT + 10_000;
      if (answer instanceof Error) throw answer;
      return answer;
    }),
    resendLastTransaction: vi.fn(async () => queue.shift() ?? failure('EASYCARD_HTTP_STATUS_500', null)),
    recordEvidence: (state) => evidence.push(state),
    now: () => clock,
    sleep: async () => undefined,
  };
  return terminal;
}

afterEach(() => {
  forgetOrphanApproval();
  evidence.length = 0;
});

describe('one card request', () => {
  it.each([
    ['a confirmed approval', approval(), [], 'approved', false, 0],
    ['a card company decline', failure('8001'), [], 'declined', false, 0],
    ['an agent that is not running (answered without a raw reply)', failure('EASYCARD_NOT_RUNNING', null), [], 'declined', false, 0],
    ['an agent time-out whose last transaction is this approval', failure('EASYCARD_TIMEOUT'), [approval()], 'approved', true, 1],
    ['a lost answer proven on the third lookup', failure('EASYCARD_HTTP_STATUS_500', null), [failure('x'), failure('x'), approval()], 'approved', true, 3],
    ['a lost answer whose last transaction came before sending', failure('', null), [approval({ transaction_date: terminalDate(-30) })], 'unconfirmed', false, 3],
    ['an agent time-out whose last transaction has another amount', failure('EASYCARD_UI_TIMEOUT'), [approval({}, { RQ07: '2,900' })], 'unconfirmed', false, 3],
    ['a last transaction that is a cancellation', failure('TERMINAL_X'), [approval({}, { RQ01: 'D4' })], 'unconfirmed', false, 3],
    ['a decline without the terminal answer', failure('8001', null), [], 'unconfirmed', false, 3],
    ['the checkout time limit (its late approval is cancelled elsewhere)', failure('TERMINAL_CHECKOUT_TIMEOUT', null), [approval()], 'unconfirmed', false, 0],
    ['an approval the checkout could not confirm', failure('TERMINAL_APPROVAL_UNCONFIRMED'), [approval()], 'unconfirmed', false, 0],
    ['a request that failed on the way', new Error('socket closed'), [approval()], 'approved', true, 1],
  ])('%s', async (_name, answer, lookups, kind, adopted, lookupCount) => {
    const terminal = terminalWith({ answer, lookups });
    const outcome = await requestCardApproval(terminal, { amount: 2800, isCurrent: () => true });
    expect(outcome.kind).toBe(kind);
    if (outcome.kind === 'approved') expect(outcome.adopted).toBe(adopted);
    expect(terminal.requestCard).toHaveBeenCalledTimes(1);
    expect(terminal.resendLastTransaction).toHaveBeenCalledTimes(lookupCount);
  });

  it('stops looking when the dialog no longer waits for the payment', async () => {
    const terminal = terminalWith({ answer: failure('EASYCARD_TIMEOUT'), lookups: [approval()] });
    const outcome = await requestCardApproval(terminal, { amount: 2800, isCurrent: () => false });
    expect(outcome.kind).toBe('unconfirmed');
    expect(terminal.resendLastTransaction).not.toHaveBeenCalled();
  });
});

describe('the orphan approval', () => {
  const orphan = { amount: 2800, sentAt: SENT, arrivedAt: SENT + 5_000, approvalNo: '40871925', transactionId: 'TX-1', transactionDate: terminalDate(3) };
  it.each([
    ['its approval is adopted instead of charging again', orphan, [approval()], true, false],
    ['one without identifiers: any approval made before it arrived', { ...orphan, approvalNo: '', transactionId: '', transactionDate: '' }, [approval()], true, false],
    ['a later approval of the same amount is not the orphan', orphan, [approval({ approval_no: '40871999', transaction_date: terminalDate(8) })], false, false],
    ['without identifiers, an approval made after it arrived is not it', { ...orphan, approvalNo: '', transactionId: '', transactionDate: '' }, [approval({ transaction_date: terminalDate(20) })], false, false],
    ['one of another amount is kept and not looked up', { ...orphan, amount: 3000 }, [approval()], false, true],
    ['one older than ten minutes is forgotten', { ...orphan, sentAt: SENT - 600_001 }, [approval()], false, false],
  ])('%s', async (_name, remembered, lookups, adopted, kept) => {
    rememberOrphanApproval(remembered);
    const terminal = terminalWith({ answer: failure('8001'), lookups });
    const outcome = await requestCardApproval(terminal, { amount: 2800, isCurrent: () => true });
    expect(outcome.kind).toBe(adopted ? 'approved' : 'declined');
    expect(terminal.requestCard).toHaveBeenCalledTimes(adopted ? 0 : 1);
    expect(evidence.includes('orphan_approval_adopted')).toBe(adopted);
    expect(readOrphanApproval(SENT + 10_000) !== null).toBe(kept);
  });
});

describe('the payment module before the request', () => {
  it.each([
    ['ready', async () => ({ needsUserAction: false, summary: '결제 모듈 준비 완료.' }), null],
    ['needs the operator', async () => ({ needsUserAction: true, summary: 'EzCardCA 응답 없음' }), { message: 'EzCardCA 응답 없음', timedOut: false }],
    ['overran its limit', async () => Promise.reject(new Error('CHECKOUT_STAGE_TIMEOUT:terminal_preparation')), { message: PREPARATION_TIMEOUT, timedOut: true }],
    ['failed', async () => Promise.reject(new Error('spawn failed')), { message: `${PREPARATION_FAILED}spawn failed`, timedOut: false }],
  ])('%s', async (_name, preflight, expected) => {
    const terminal = { ...terminalWith({ answer: approval() }), preflight: vi.fn(preflight) };
    expect(await prepareCardTerminal(terminal, 2800)).toEqual(expected);
    expect(evidence.includes('preparation_timeout')).toBe(expected?.timedOut === true);
  });
});

describe('an answer that comes back after the sale is over', () => {
  const approved: CardOutcome = { kind: 'approved', result: approval(), adopted: false, sentAtMs: SENT };
  it.each([
    ['an approval the terminal cancels', approved, true, { cancels: 1, cleared: 1, stranded: 0 }],
    ['an approval the terminal does not cancel', approved, false, { cancels: 1, cleared: 0, stranded: 1 }],
    ['a definite decline', { kind: 'declined', result: failure('8001') } as CardOutcome, false, { cancels: 0, cleared: 1, stranded: 0 }],
    ['an unclear answer', { kind: 'unconfirmed', result: failure('', null), reason: '' } as CardOutcome, false, { cancels: 0, cleared: 0, stranded: 0 }],
  ])('%s', async (_name, outcome, cancelled, expected) => {
    const deps = {
      cancel: vi.fn(async () => cancelled),
      recordStranded: vi.fn(async () => undefined),
      clearRecord: vi.fn(async () => true),
      recordEvidence: (state: string) => evidence.push(state),
    };
    await settleDetachedCardOutcome(outcome, 2800, deps);
    expect(evidence).toEqual(['detached_result']);
    expect({ cancels: deps.cancel.mock.calls.length, cleared: deps.clearRecord.mock.calls.length, stranded: deps.recordStranded.mock.calls.length }).toEqual(expected);
  });
});

describe('an approval recorded for a payment the dialog no longer waits for', () => {
  type Case = { settled?: boolean; holdFails?: boolean; cancel?: boolean | Error; clears?: boolean; result?: PaymentResult };
  it.each<[string, Case, string, Record<string, unknown>]>([
    ['cancelled: record cleared, never handled again', { cancel: true }, 'cancelled',
      { holds: ['TERMINAL_CANCELLATION_STARTED:POS_CANCEL_REQUESTED'], cancels: 1, settled: 1, stranded: [], forgotten: 1, cleared: 1, recovery: [] }],
    ['the terminal refuses: kept as stranded, record live for the recovery', { cancel: false }, 'kept',
      { cancels: 2, settled: 0, stranded: ['STALE:POS_CANCEL_REQUESTED'], forgotten: 0, cleared: 0, recovery: ['STALE_APPROVAL_AUTO_CANCEL_FAILED:POS_CANCEL_REQUESTED'] }],
    ['the cancel throws: kept as stranded', { cancel: new Error('pipe closed') }, 'kept',
      { cancels: 2, settled: 0, stranded: ['STALE:POS_CANCEL_REQUESTED'], cleared: 0, recovery: ['STALE_APPROVAL_AUTO_CANCEL_FAILED:POS_CANCEL_REQUESTED'] }],
    ['no transaction id: nothing to cancel with, record live', { result: approval({ transaction_id: null }) }, 'kept',
      { cancels: 0, stranded: [], cleared: 0, recovery: ['STALE_APPROVAL_AUTO_CANCEL_FAILED:POS_CANCEL_REQUESTED'] }],
    ['already ordered or cancelled: untouched', { settled: true }, 'settled-before', { holds: [], cancels: 0, cleared: 0, recovery: [] }],
    ['the record cannot be held: no cancel', { holdFails: true }, 'not-held', { cancels: 0, cleared: 0, recovery: ['단말 취소 전 복구 기록을 격리하지 못했습니다. (Error: disk full)'] }],
    ['cancelled but the record stays', { cancel: true, clears: false }, 'cancelled', { cancels: 1, cleared: 1, recovery: ['STALE_APPROVAL_WAL_CLEAR_FAILED:POS_CANCEL_REQUESTED'] }],
  ])('%s', async (_name, given, end, expected) => {
    const seen = { holds: [] as string[], cancels: 0, settled: 0, stranded: [] as string[], forgotten: 0, cleared: 0, recovery: [] as string[] };
    const amounts: number[] = [];
    const outcome = await cancelStaleApproval(given.result ?? approval(), 2900, 'POS_CANCEL_REQUESTED', {
      isSettled: () => given.settled === true,
      hold: async (reason) => {
        if (given.holdFails) throw new Error('disk full');
        seen.holds.push(reason);
      },
      // Two tries, as the binding makes them.
      cancel: async (target) => {
        amounts.push(target.amount);
        for (let attempt = 0; attempt < 2; attempt += 1) {
          seen.cancels += 1;
          if (given.cancel === true) return true;
        }
        if (given.cancel instanceof Error) throw given.cancel;
        return false;
      },
      markSettled: () => void (seen.settled += 1),
      recordStranded: async (_target, detail) => void seen.stranded.push(detail),
      forgetStranded: async () => void (seen.forgotten += 1),
      clearRecord: async () => {
        seen.cleared += 1;
        return given.clears !== false;
      },
      enterAutoRecovery: (reason) => void seen.recovery.push(reason),
    });
    expect(outcome).toBe(end);
    expect(seen).toMatchObject(expected);
    // The amount the terminal echoed is the one cancelled.
    expect(amounts.every((amount) => amount === 2800)).toBe(true);
  });
});

describe('a card request that brought no approval', () => {
  const declined = (message: string | null): CardOutcome => ({ kind: 'declined', result: { ...failure('8001'), message } as PaymentResult });
  const unclear: CardOutcome = { kind: 'unconfirmed', result: failure('EASYCARD_TIMEOUT'), reason: 'EASYCARD_TIMEOUT' };
  type Given = { outcome: CardOutcome; cancelRequested?: boolean; clears?: boolean; undoes?: boolean | Error };
  it.each<[string, Given, string, Record<string, unknown>]>([
    ['a decline: record cleared, side effects given back', { outcome: declined('한도초과') }, 'error:한도초과', { cleared: 1, undone: 1, unconfirmed: [], recovery: [] }],
    ['a decline without a message', { outcome: declined(null) }, `error:${CARD_DECLINED}`, { cleared: 1, undone: 1 }],
    ['a decline the operator asked for', { outcome: declined('사용자 취소'), cancelRequested: true }, 'tender-choice', { cleared: 1, undone: 1, recovery: [] }],
    ['an asked-for decline whose voucher is not given back stays on the error step', { outcome: declined('사용자 취소'), cancelRequested: true, undoes: false }, 'error:사용자 취소', { undone: 1 }],
    ['an asked-for decline whose undo throws', { outcome: declined('사용자 취소'), cancelRequested: true, undoes: new Error('agent gone') }, 'error:사용자 취소', { undone: 1 }],
    ['a decline whose record stays', { outcome: declined('사용자 취소'), cancelRequested: true, clears: false }, 'error:사용자 취소', { undone: 1, recovery: [DECLINED_RECORD_NOT_CLEARED] }],
    ['an unclear answer: record kept, outcome unconfirmed, side effects given back, the checkout message shown', { outcome: unclear }, `error:${SALE_NOT_COMPLETED}`,
      { cleared: 0, undone: 1, unconfirmed: ['거절'], recovery: [] }],
    ['an unclear answer without a message', { outcome: { ...unclear, result: { ...unclear.result, message: '' } } }, `error:${SALE_NOT_COMPLETED}`,
      { unconfirmed: [TERMINAL_RESULT_UNKNOWN] }],
    ['an unclear answer after a cancel request never returns to the tender choice', { outcome: unclear, cancelRequested: true }, `error:${SALE_NOT_COMPLETED}`, { cleared: 0 }],
  ])('%s', async (_name, given, next, expected) => {
    const seen = { cleared: 0, undone: 0, unconfirmed: [] as string[], recovery: [] as string[] };
    const end = await settleCardFailure(given.outcome as Exclude<CardOutcome, { kind: 'approved' }>, given.cancelRequested === true, {
      releaseRejected: async () => {
        seen.cleared += 1;
        return given.clears !== false;
      },
      undoSideEffects: async () => {
        seen.undone += 1;
        if (given.undoes instanceof Error) throw given.undoes;
        return given.undoes !== false;
      },
      markUnconfirmed: (detail) => void seen.unconfirmed.push(detail),
      enterAutoRecovery: (reason) => void seen.recovery.push(reason),
    });
    expect(end.next === 'error' ? `error:${end.message}` : end.next).toBe(next);
    expect(seen).toMatchObject(expected);
  });
});

describe('an approval without all of its identifiers', () => {
  type Given = { result: Partial<PaymentResult>; holds?: boolean; cancels?: boolean | Error; undoes?: boolean; clears?: boolean };
  it.each<[string, Given, { message: string; recovery: string | null }, Record<string, unknown>]>([
    ['no transaction id: held, cancelled by number and date, forgotten, record cleared', { result: { transaction_id: null } },
      { message: SALE_NOT_COMPLETED, recovery: null },
      { held: ['TERMINAL_CANCELLATION_STARTED:INCOMPLETE_TERMINAL_RESPONSE'], cancels: [['40871925', '', terminalDate(3), 2800]], forgotten: 1, stranded: [], unstranded: 1, undone: 1, cleared: 1 }],
    ['no transaction date: cancelled with an empty date, too short to keep as stranded', { result: { transaction_date: '  ' } },
      { message: SALE_NOT_COMPLETED, recovery: null }, { cancels: [['40871925', 'TX-1', '', 2800]], stranded: [], unstranded: 0 }],
    ['the terminal refuses the cancellation: kept as stranded, the recovery takes the sale', { result: { transaction_id: '' }, cancels: false },
      { message: SALE_NOT_COMPLETED, recovery: '단말 응답 누락(거래ID) 후 자동 취소에 실패했습니다 (취소 거절).' },
      { forgotten: 0, stranded: ['INCOMPLETE_TERMINAL_RESPONSE'], cleared: 0 }],
    ['the cancellation throws', { result: { transaction_id: null }, cancels: new Error('agent gone') },
      { message: SALE_NOT_COMPLETED, recovery: '단말 응답 누락(거래ID) 후 자동 취소에 실패했습니다.' }, { stranded: ['INCOMPLETE_TERMINAL_RESPONSE'] }],
    ['cancelled, but the voucher is not given back', { result: { transaction_id: null }, undoes: false },
      { message: SALE_NOT_COMPLETED, recovery: '단말 응답 누락(거래ID) 후 자동 취소에 실패했습니다 (취소완료).' }, { cleared: 0 }],
    ['cancelled, the record not cleared', { result: { transaction_id: null }, clears: false },
      { message: SALE_NOT_COMPLETED, recovery: CANCELLED_RECORD_NOT_CLEARED }, { cleared: 1 }],
    ['no approval number: nothing to cancel by', { result: { approval_no: ' ', transaction_id: null } },
      { message: SALE_NOT_COMPLETED, recovery: '단말 응답 누락(승인번호/거래ID)으로 자동 취소에 필요한 승인번호를 확인할 수 없습니다.' },
      { held: [], cancels: [], undone: 1, cleared: 0 }],
    ['the record cannot be held: no cancellation', { result: { transaction_id: null }, holds: false },
      { message: SALE_NOT_COMPLETED, recovery: '단말 취소 전 복구 기록을 격리하지 못했습니다. (Error: disk full)' },
      { cancels: [], undone: 0 }],
  ])('%s', async (_name, given, end, expected) => {
    const seen = { held: [] as string[], cancels: [] as unknown[], forgotten: 0, stranded: [] as string[], unstranded: 0, undone: 0, cleared: 0 };
    const answer = await settleIncompleteApproval(approval(given.result), 2800, {
      hold: async (reason) => {
        if (given.holds === false) throw new Error('disk full');
        seen.held.push(reason);
      },
      cancel: async (target) => {
        seen.cancels.push([target.approvalNo, target.transactionId, target.transactionDate, target.amount]);
        if (given.cancels instanceof Error) throw given.cancels;
        return given.cancels === false ? { cancelled: false, message: '취소 거절' } : { cancelled: true, message: '취소완료' };
      },
      forgetApproval: () => void (seen.forgotten += 1),
      recordStranded: async (_target, detail) => void seen.stranded.push(detail),
      forgetStranded: async () => void (seen.unstranded += 1),
      undoSideEffects: async () => {
        seen.undone += 1;
        return given.undoes !== false;
      },
      clearRecord: async () => {
        seen.cleared += 1;
        return given.clears !== false;
      },
    });
    expect(answer).toEqual(end);
    expect(seen).toMatchObject(expected);
  });
});
