// One card or simple-pay request against the terminal, limited to 130 s: it
// yields exactly one result, decides whether the approval is confirmed, and
// records an evidence event at every step. A terminal answer that arrives
// after the limit only records evidence, and an approval among such answers
// is handed to `onLateApproval` (which cancels it): the cashier was already
// told that the payment could not be confirmed.
import { failedPaymentResult, readPaymentResult } from '../native/paymentResult';
import type { PaymentResult } from '../native/types';

export const CHECKOUT_LIMIT_MS = 130_000;

export const TERMINAL_CHECKOUT_TIMEOUT = 'TERMINAL_CHECKOUT_TIMEOUT';
export const TERMINAL_CHECKOUT_TRANSPORT_ERROR = 'TERMINAL_CHECKOUT_TRANSPORT_ERROR';
export const TERMINAL_APPROVAL_UNCONFIRMED = 'TERMINAL_APPROVAL_UNCONFIRMED';

// An approval may still come after the limit, so the cashier is not told to charge again.
export const CHECKOUT_TIMEOUT_MESSAGE =
  '결제 결과를 확인하지 못했습니다. 주문은 접수되지 않았습니다. 늦게 승인된 결제는 자동으로 취소됩니다. 다시 결제하기 전에 카드 단말기의 거래 내역을 확인해 주세요.';
export const CHECKOUT_TRANSPORT_ERROR_MESSAGE = '단말 연결을 확인하지 못했습니다. 다시 결제하거나 다른 결제수단을 선택해 주세요.';
export const APPROVAL_UNCONFIRMED_MESSAGE = '결제 승인을 확인하지 못해 주문을 접수하지 않았습니다.';

/** A terminal result as the checkout answers it: `success` is the confirmed outcome. */
export interface TerminalCheckoutResult extends PaymentResult {
  checkout_attempt_id: string;
  checkout_store_id?: string;
}

/** Writes one evidence event; its failures never reach the checkout. */
export type CheckoutRecorder = (state: string, result?: PaymentResult) => unknown;

function failedResult(attemptId: string, errorCode: string, message: string): TerminalCheckoutResult {
  return { ...failedPaymentResult(errorCode, message), checkout_attempt_id: attemptId };
}

const isBlank = (text: string | null | undefined) => (text ?? '').trim() === '';

/** The echoed amount `RQ07` when the terminal gave one, as a number (NaN when unreadable). */
function echoedAmount(result: PaymentResult): number | null {
  const echoed = result.raw_response?.RQ07;
  if (echoed === undefined || echoed.trim() === '') return null;
  return Number(echoed.replace(/[,\s]/g, ''));
}

function resultCodeIsClear(result: PaymentResult): boolean {
  const code = (result.raw_response?.RS04 ?? '').trim();
  return code === '' || code === '0000';
}

/** True only for a success with an approval number, the requested amount echoed (if any) and a clear result code. */
export function isApprovalConfirmed(result: PaymentResult, amount: number): boolean {
  if (result.success !== true || isBlank(result.approval_no)) return false;
  const echoed = echoedAmount(result);
  if (echoed !== null && echoed !== amount) return false;
  return resultCodeIsClear(result);
}

/** The evidence state of a result that is not a confirmed approval. */
export function unconfirmedState(result: PaymentResult, amount: number): string {
  if (result.success !== true) {
    const code = (result.error_code ?? '').replace(/[^A-Za-z0-9_-]/g, '').slice(0, 64);
    return `unconfirmed:declined:${code || 'none'}`;
  }
  if (isBlank(result.approval_no)) return 'unconfirmed:evidence:no_approval_no';
  const echoed = echoedAmount(result);
  if (echoed !== null && echoed !== amount) return 'unconfirmed:evidence:amount_mismatch';
  return 'unconfirmed:evidence:van_code';
}

/**
 * Runs `request` (the native terminal command) under the 130 s limit and
 * answers its result with `success` = the confirmed outcome and the attempt id.
 * Never fails: a time-out, a rejected command or an unconfirmed approval is a
 * result with `success` false and its own code.
 */
export function runTerminalCheckout(
  attemptId: string,
  amount: number,
  request: () => Promise<unknown>,
  record: CheckoutRecorder,
  onLateApproval?: (result: PaymentResult) => void,
): Promise<TerminalCheckoutResult> {
  const note = (state: string, result?: PaymentResult) => {
    try {
      void Promise.resolve(record(state, result)).catch(() => undefined);
    } catch {
      // A failed evidence write never changes the checkout.
    }
  };
  note('requested');
  return new Promise((resolve) => {
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      note('timeout');
      resolve(failedResult(attemptId, TERMINAL_CHECKOUT_TIMEOUT, CHECKOUT_TIMEOUT_MESSAGE));
    }, CHECKOUT_LIMIT_MS);

    let pending: Promise<unknown>;
    try {
      pending = request();
    } catch (failure) {
      pending = Promise.reject(failure);
    }
    pending.then(
      (answer) => {
        const result = readPaymentResult(answer);
        const confirmed = isApprovalConfirmed(result, amount);
        if (timedOut) {
          note(confirmed ? 'late_approved' : 'late_result', result);
          if (result.success) onLateApproval?.(result);
          return;
        }
        clearTimeout(timer);
        note(confirmed ? 'approved' : unconfirmedState(result, amount), result);
        const unconfirmedApproval = result.success && !confirmed;
        resolve({
          ...result,
          success: confirmed,
          ...(unconfirmedApproval ? { error_code: TERMINAL_APPROVAL_UNCONFIRMED, message: APPROVAL_UNCONFIRMED_MESSAGE } : {}),
          checkout_attempt_id: attemptId,
        });
      },
      () => {
        if (timedOut) {
          note('late_result');
          return;
        }
        clearTimeout(timer);
        note('transport_error');
        resolve(failedResult(attemptId, TERMINAL_CHECKOUT_TRANSPORT_ERROR, CHECKOUT_TRANSPORT_ERROR_MESSAGE));
      },
    );
  });
}
