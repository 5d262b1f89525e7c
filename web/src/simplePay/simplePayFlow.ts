// One simple payment at the terminal, by the customer's barcode or by a tap
// of the phone: exactly one request, an unclear answer settled from the
// terminal's last transaction, and an outcome for the dialog to show. An
// outcome nobody can settle is "blocked": the payment dialog then treats it
// as unconfirmed, and nothing here ever sends the request a second time.
import type { PaymentResult } from '../native/types';
import type { NaverpayConnectIdentifiers } from '../native/types';
import { isStageTimeout } from '../payment/stageLimits';
import { describeBarcode, paymentBarcodeError, PAYMENT_BARCODE_MESSAGE } from '../rules/scanner';
import { SIMPLE_PAY_RESULT_UNCONFIRMED, type SimplePayBrand } from '../rules/simplePay';
import { isOnnuriCode, isUncertainFailure, ONNURI_MESSAGE } from '../rules/terminalOutcome';
import type { Sleep } from '../rules/waiting';
import { recoverLastTransaction } from '../payment/lastTransaction';
import { TERMINAL_APPROVAL_UNCONFIRMED, TERMINAL_CHECKOUT_TIMEOUT } from '../payment/terminalCheckout';

export const HAND_OVER_DELAY_MS = 1_200;

export const NOT_IN_SHELL = '단말 통신 환경이 아닙니다.';
export const DETACHED_RESULT_MESSAGE = '결제 세션이 종료되어 단말 응답을 이 주문에 반영하지 않았습니다. 응답은 본사 확인 기록에 남았습니다.';
export const SUPERSEDED_MESSAGE = '결제 세션이 종료되어 승인 요청을 시작하지 않았습니다.';
export const NO_APPROVAL_NUMBER = '단말 응답에 승인번호가 없어 결제를 완료하지 않았습니다. 단말 거래내역을 확인해 주세요.';
export const OUTCOME_UNKNOWN = '결제 승인 여부를 확인할 수 없습니다.';
export const DECLINED = '결제가 거부되었습니다.';
export const IO_TIMEOUT = '결제 처리 시간이 초과되어 본사 확인으로 넘깁니다.';
export const PREPARATION_TIMEOUT = '결제 준비 시간이 초과되어 주문을 접수하지 않았습니다.';
export const JOURNAL_WRITE_FAILED = '결제 복구 기록을 저장하지 못해 승인 요청을 시작하지 않았습니다.';
export const MODULE_NOT_READY = '결제 모듈을 준비하지 못했습니다. 단말 상태를 확인한 뒤 다시 시도해 주세요.';

export type SimplePayOutcome =
  /** Approved with an approval number: shown as success, handed over after 1.2 s. */
  | { kind: 'approved'; result: PaymentResult }
  /** Nothing was charged (or the request never went out): the operator may try again. */
  | { kind: 'error'; message: string }
  /** Nobody can tell whether the customer was charged: only cancel is offered. */
  | { kind: 'blocked'; message: string; shown: string };

export interface SimplePayTerminal {
  isDesktopShell(): boolean;
  /** Makes sure the payment module answers; `needsUserAction` with its summary when it does not. */
  preflight(): Promise<{ needsUserAction: boolean; summary: string }>;
  requestSimplePayment(amount: number, code: string, identifiers: NaverpayConnectIdentifiers | null): Promise<PaymentResult>;
  requestTapPayment(amount: number): Promise<PaymentResult>;
  resendLastTransaction(): Promise<PaymentResult>;
  recordEvidence(state: string, amount: number, result?: PaymentResult | null): void;
  now(): number;
  sleep?: Sleep;
}

export interface SimplePayRequest {
  amount: number;
  brand: SimplePayBrand;
  /** True for one line of a split sale: its effect is announced before sending. */
  split: boolean;
  naverpay: { identifiers: NaverpayConnectIdentifiers | null; configurationError: string | null };
  scanSummary: string;
  /** Whether the payment dialog still waits for this payment. */
  isCurrent(): boolean;
  onBeforeDispatch?(): Promise<void>;
  onDefinitiveFailure?(): void | Promise<void>;
  onDispatchSuperseded?(): void | Promise<void>;
}

const blank = (text: string | null | undefined) => (text ?? '').trim() === '';

/** The shown text of a blocked payment: a single simple pay gets the general text, a split line the reason. */
function blocked(request: SimplePayRequest, message: string, shown?: string): SimplePayOutcome {
  return { kind: 'blocked', message, shown: shown ?? (request.split ? message : SIMPLE_PAY_RESULT_UNCONFIRMED) };
}

const cut = (text: string, limit: number) => text.slice(0, limit);

/** The evidence state of a declined barcode payment: what went wrong, never the code itself. */
export function declineDiagnosis(result: PaymentResult, brand: string, code: string, scanSummary: string): string {
  const errorCode = cut((result.error_code ?? '').replace(/[^A-Za-z0-9_-]/g, ''), 32) || 'none';
  const message = cut(
    (result.raw_response?.MSG ?? result.message ?? '')
      .replace(/[\u0000-\u001f\u007f]/g, ' ')
      .replace(/\d{4,}/g, '#')
      .replace(/\s+/g, ' ')
      .trim(),
    48,
  );
  return cut(`diag:${errorCode}:${cut(brand, 16)}:${describeBarcode(code).replace(/\s/g, ',')}:${scanSummary}:msg=${message}`, 128);
}

/** A barcode simple payment: the code is checked here, then sent once. */
export async function payWithScannedCode(code: string, request: SimplePayRequest, terminal: SimplePayTerminal): Promise<SimplePayOutcome> {
  if (request.brand.key === 'kakaopay' && isOnnuriCode(code)) return { kind: 'error', message: ONNURI_MESSAGE };
  if (paymentBarcodeError(code)) {
    terminal.recordEvidence(cut(`barcode_rejected:${request.brand.key}:${describeBarcode(code)}`, 128), request.amount);
    return { kind: 'error', message: PAYMENT_BARCODE_MESSAGE };
  }
  if (request.brand.key === 'naverpay' && request.naverpay.configurationError) {
    return { kind: 'error', message: request.naverpay.configurationError };
  }
  const identifiers = request.brand.key === 'naverpay' ? request.naverpay.identifiers : null;
  return dispatch(request, terminal, {
    preflight: true,
    send: () => terminal.requestSimplePayment(request.amount, code, identifiers),
    diagnose: (result) => declineDiagnosis(result, request.brand.key, code, request.scanSummary),
  });
}

/** A tap on the terminal (no barcode): a card-payment request with the method "easy". */
export function payByTap(request: SimplePayRequest, terminal: SimplePayTerminal): Promise<SimplePayOutcome> {
  return dispatch(request, terminal, { preflight: false, send: () => terminal.requestTapPayment(request.amount), diagnose: null });
}

async function dispatch(
  request: SimplePayRequest,
  terminal: SimplePayTerminal,
  how: { preflight: boolean; send: () => Promise<PaymentResult>; diagnose: ((result: PaymentResult) => string) | null },
): Promise<SimplePayOutcome> {
  if (!terminal.isDesktopShell()) return { kind: 'error', message: NOT_IN_SHELL };
  let sent = false;
  let sentAt = 0;
  const superseded = async (): Promise<SimplePayOutcome> => {
    try {
      await request.onDispatchSuperseded?.();
    } catch (error) {
      console.warn('[POS] superseded simple-payment cleanup failed', error);
    }
    return { kind: 'error', message: SUPERSEDED_MESSAGE };
  };
  try {
    if (how.preflight) {
      const report = await terminal.preflight();
      if (report.needsUserAction) return { kind: 'error', message: report.summary };
    }
    if (request.split) {
      if (!request.isCurrent()) return await superseded();
      await request.onBeforeDispatch?.();
    }
    if (!request.isCurrent()) return await superseded();
    sentAt = terminal.now();
    sent = true;
    const result = await how.send();
    if (!request.isCurrent()) {
      terminal.recordEvidence('detached_result', request.amount, result);
      return { kind: 'error', message: DETACHED_RESULT_MESSAGE };
    }
    if (result.error_code === TERMINAL_CHECKOUT_TIMEOUT || result.error_code === TERMINAL_APPROVAL_UNCONFIRMED) {
      const message = result.message || OUTCOME_UNKNOWN;
      return blocked(request, message, message);
    }
    if (result.success) {
      if (!blank(result.approval_no)) return { kind: 'approved', result };
      const completed = await recoverLastTransaction(terminal, { amount: request.amount, sentAtMs: sentAt, isCurrent: request.isCurrent, partial: result });
      if (completed) return { kind: 'approved', result: completed };
      const raw = result.raw_response ?? {};
      console.warn('[POS] rejected incomplete KICC simple-payment evidence', { SUC: raw.SUC, RS04: raw.RS04, RQ01: raw.RQ01, RQ07: raw.RQ07 });
      return blocked(request, NO_APPROVAL_NUMBER);
    }
    if (how.diagnose) terminal.recordEvidence(how.diagnose(result), request.amount, result);
    if (isUncertainFailure(result)) {
      const recovered = await recoverLastTransaction(terminal, { amount: request.amount, sentAtMs: sentAt, isCurrent: request.isCurrent });
      if (recovered) return { kind: 'approved', result: recovered };
      return blocked(request, result.message || OUTCOME_UNKNOWN);
    }
    await request.onDefinitiveFailure?.();
    return { kind: 'error', message: result.message || DECLINED };
  } catch (error) {
    if (isStageTimeout(error)) {
      terminal.recordEvidence(sent ? 'checkout_io_timeout' : 'preparation_timeout', request.amount);
      const message = sent ? IO_TIMEOUT : PREPARATION_TIMEOUT;
      return blocked(request, message, message);
    }
    const text = error instanceof Error ? error.message : String(error);
    if (text.startsWith('PURCHASE_WAL_')) return { kind: 'error', message: JOURNAL_WRITE_FAILED };
    if (!sent) {
      // A tap has no preparation of its own: whatever failed before sending is a communication fault.
      return how.preflight ? { kind: 'error', message: MODULE_NOT_READY } : blocked(request, `단말기 통신 오류: ${text}`);
    }
    const recovered = await recoverLastTransaction(terminal, { amount: request.amount, sentAtMs: sentAt, isCurrent: request.isCurrent });
    if (recovered) return { kind: 'approved', result: recovered };
    return blocked(request, `단말기 통신 오류: ${text}`);
  }
}
