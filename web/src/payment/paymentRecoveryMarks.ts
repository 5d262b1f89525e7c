// The recovery machine's marks: what the payment dialog knows of a sale that
// may not be settled (committed, ambiguous, unconfirmed, under automatic
// recovery), the message the cashier reads, and whether a deferral or the
// check at opening runs. `marksTransition` is pure: the marks and an event in,
// the next marks and the effects to run out; the machine (paymentRecovery.ts)
// runs them.

export const DEFAULT_CHECKOUT_MESSAGE = '결제가 완료되지 않았습니다. 다시 결제해 주세요.';
export const ORDER_SAVE_UNCONFIRMED = '주문 저장을 확인하지 못했습니다. 주문 목록에 없을 때만 다시 결제해 주세요.';
export const CASH_RETURN_MESSAGE = '결제가 완료되지 않았습니다. 받은 현금을 돌려드린 뒤 다시 결제해 주세요.';
/**
 * A sale found when the dialog opened whose approval could not be cancelled
 * (its order may exist, it was too recent, or the terminal or the server did
 * not answer) goes to headquarters; the cashier must know before charging again.
 */
export const STARTUP_UNSETTLED_MESSAGE =
  '이전 결제가 자동으로 정리되지 않아 본사 확인 목록으로 넘겼습니다. 단말기 승인 내역과 주문 목록을 확인한 뒤 결제해 주세요.';
/** The recovery text of a sale found when the dialog opened. */
const STARTUP_RECOVERY = 'startup-recovery';

export interface RecoveryMarks {
  committed: boolean;
  ambiguous: boolean;
  unconfirmed: boolean;
  /** The recovery text, or null when no automatic recovery runs. */
  recovery: string | null;
  checkoutMessage: string | null;
  detail: string | null;
  lastActivity: string | null;
  deferring: boolean;
  startupChecking: boolean;
}

export const FRESH_MARKS: RecoveryMarks = {
  committed: false,
  ambiguous: false,
  unconfirmed: false,
  recovery: null,
  checkoutMessage: null,
  detail: null,
  lastActivity: null,
  deferring: false,
  startupChecking: false,
};

export type MarksEvent =
  /** A flow could not prove its sale's outcome. */
  | { type: 'outcomeUnconfirmed'; detail: string }
  /** A single simple pay that could not be settled: a warning, nothing deferred. */
  | { type: 'simplePayWarning'; reason: string }
  /** The sale goes to the automatic recovery (`startup`: a record found when the dialog opened). */
  | { type: 'autoRecovery'; reason: string; kind: 'checkout' | 'startup' }
  | { type: 'orderCommitted' }
  | { type: 'orderAmbiguous' }
  | { type: 'checkoutMessage'; message: string | null }
  | { type: 'lastActivity'; at: string }
  | { type: 'startupCheck'; running: boolean }
  | { type: 'deferralStarted' }
  /** The deferral ended, or a new opening: the marks start afresh. */
  | { type: 'fresh' };

/** The order exists after all: its live records go to headquarters' archive with the reason. */
export type MarksEffect = { type: 'archiveAfterCommit'; reason: string };

/** A deferral to headquarters is due. */
export const needsDeferral = (marks: RecoveryMarks) => marks.recovery !== null || marks.unconfirmed;

/** The error step must not offer a retry. */
export const blocksRetry = (marks: RecoveryMarks) => marks.unconfirmed || marks.recovery !== null || marks.deferring;

/** The deferral may start now: one is due, none runs, the check at opening is over and no flow is in flight. */
export const mayDefer = (marks: RecoveryMarks, inFlight: boolean) => needsDeferral(marks) && !marks.deferring && !marks.startupChecking && !inFlight;

/** The message an automatic recovery shows the cashier (none after a committed order). */
export const recoveryMessage = (marks: RecoveryMarks) => (marks.committed ? '' : marks.checkoutMessage ?? DEFAULT_CHECKOUT_MESSAGE);

export function marksTransition(marks: RecoveryMarks, event: MarksEvent): { marks: RecoveryMarks; effects: MarksEffect[] } {
  const next = (changes: Partial<RecoveryMarks>, effects: MarksEffect[] = []) => ({ marks: { ...marks, ...changes }, effects });
  switch (event.type) {
    case 'outcomeUnconfirmed': {
      // A message a flow set stays; the generic one gives way to the order's when the order may exist.
      const generic = marks.checkoutMessage === null || marks.checkoutMessage === DEFAULT_CHECKOUT_MESSAGE;
      const checkoutMessage = generic ? (marks.ambiguous ? ORDER_SAVE_UNCONFIRMED : DEFAULT_CHECKOUT_MESSAGE) : marks.checkoutMessage;
      return next({ unconfirmed: true, detail: event.detail, checkoutMessage });
    }
    case 'simplePayWarning':
      return next({ unconfirmed: false, recovery: null, detail: event.reason });
    case 'autoRecovery': {
      if (marks.committed) return next({ detail: event.reason }, [{ type: 'archiveAfterCommit', reason: event.reason }]);
      const message = recoveryMessage(marks);
      return next(event.kind === 'startup' ? { detail: event.reason, recovery: STARTUP_RECOVERY } : { detail: event.reason, recovery: message, checkoutMessage: message });
    }
    case 'orderCommitted':
      return next({ committed: true, recovery: null, unconfirmed: false });
    case 'orderAmbiguous':
      return next({ ambiguous: true, checkoutMessage: ORDER_SAVE_UNCONFIRMED });
    case 'checkoutMessage':
      return next({ checkoutMessage: event.message });
    case 'lastActivity':
      return next({ lastActivity: event.at });
    case 'startupCheck':
      return next({ startupChecking: event.running });
    case 'deferralStarted':
      return next({ deferring: true });
    case 'fresh':
      return { marks: { ...FRESH_MARKS }, effects: [] };
  }
}
