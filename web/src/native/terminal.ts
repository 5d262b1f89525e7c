// Wrappers of the card terminal commands. Tracked calls count as terminal
// activity while they run; failures pass through as the native error string.
import { isDesktopShell, invokeNative, NOT_DESKTOP_SHELL } from './bridge';
import { failedPaymentResult } from './paymentResult';
import { trackTerminalCall } from './terminalActivity';
import type { IdentifierInputResult, NaverpayConnectIdentifiers, PaymentResult } from './types';
import { withTimeout } from '../rules/waiting';
import { withLookupTimeout } from '../payment/stageLimits';

/** Grace beyond the prompt time that an identifier entry gets before the screen gives up. */
export const IDENTIFIER_INPUT_GRACE_MS = 16_000;

export interface CardPaymentRequest {
  amount: number;
  payment_method: 'credit' | 'easy';
  installment: number;
}

/**
 * The native half of a card or tap payment; the screens reach it only through
 * the checkout wrapper, which tracks it and records its evidence.
 */
export const sendPaymentRequest = (request: CardPaymentRequest) =>
  invokeNative<PaymentResult>('request_payment', { request });

/** The native half of a barcode simple payment (see `sendPaymentRequest`). */
export function sendSimplePaymentRequest(
  amount: number,
  barcodeData: string,
  identifiers?: NaverpayConnectIdentifiers | null,
): Promise<PaymentResult> {
  const args: Record<string, unknown> = { amount, barcodeData };
  if (identifiers) args.naverpayConnect = { merchantId: identifiers.merchantId, terminalId: identifiers.terminalId };
  return invokeNative<PaymentResult>('request_simple_payment', args);
}

/** Links a cancellation to the refund outbox effect that the native side must update. */
export interface RefundRecoveryLink {
  operationId?: string | null;
  effectId?: string | null;
}

export function cancelTerminalPayment(
  approvalNo: string,
  transactionId: string,
  transactionDate: string,
  amount: number,
  paymentMethod?: string | null,
  recovery?: RefundRecoveryLink | null,
): Promise<PaymentResult> {
  return trackTerminalCall(() =>
    invokeNative<PaymentResult>('cancel_payment', {
      approvalNo,
      transactionId,
      transactionDate,
      amount,
      paymentMethod: paymentMethod ?? 'credit',
      recoveryOperationId: recovery?.operationId ?? null,
      recoveryEffectId: recovery?.effectId ?? null,
    }),
  );
}

export async function resendLastTransaction(): Promise<PaymentResult> {
  if (!isDesktopShell()) return failedPaymentResult(NOT_DESKTOP_SHELL, '단말 통신 환경이 아닙니다.');
  // The native request is left to finish on its own after the limit.
  return trackTerminalCall(() => withLookupTimeout(invokeNative<PaymentResult>('resend_last_transaction')));
}

export const requestIdentifierInput = (prompt?: string | null, timeoutSec?: number | null) =>
  trackTerminalCall(() =>
    invokeNative<IdentifierInputResult>('request_identifier_input', {
      prompt: prompt ?? null,
      timeoutSec: timeoutSec ?? null,
    }),
  );

export class IdentifierInputTimeoutError extends Error {
  constructor() {
    super('IDENTIFIER_INPUT_TIMEOUT');
    this.name = 'IdentifierInputTimeoutError';
  }
}

/** Gives up on a pending identifier entry after its prompt time plus 16 s; the native call goes on. */
export const withIdentifierInputTimeout = <T>(call: Promise<T>, timeoutSec: number) =>
  withTimeout(call, timeoutSec * 1000 + IDENTIFIER_INPUT_GRACE_MS, () => new IdentifierInputTimeoutError());

export const requestCashReceipt = (amount: number, purpose: string) =>
  trackTerminalCall(() => invokeNative<PaymentResult>('request_cash_receipt', { amount, purpose }));

export interface CashReceiptCancelOptions {
  reason?: string;
  purpose?: string;
  identifier?: string;
  mode?: 'voluntary' | 'regular';
}

export const cancelCashReceipt = (
  approvalNo: string,
  transactionDate: string,
  amount: number,
  options: CashReceiptCancelOptions = {},
) =>
  trackTerminalCall(() =>
    invokeNative<PaymentResult>('cancel_cash_receipt', {
      approvalNo,
      transactionDate,
      amount,
      reason: options.reason ?? '1',
      purpose: options.purpose ?? '00',
      identifier: options.identifier ?? '',
      mode: options.mode ?? 'regular',
    }),
  );
