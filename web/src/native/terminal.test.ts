import {
  cancelCashReceipt,
  cancelTerminalPayment,
  IdentifierInputTimeoutError,
  requestCashReceipt,
  requestIdentifierInput,
  resendLastTransaction,
  sendPaymentRequest,
  sendSimplePaymentRequest,
  withIdentifierInputTimeout,
} from './terminal';
import { isTerminalIdle } from './terminalActivity';
import { installFakeBridge } from '../testkit/fakeBridge';
import { useFakeClock } from '../testkit/fakeClock';

describe('card terminal wrappers', () => {
  it.each([
    ['cancelCashReceipt without options', () => cancelCashReceipt('123', '250314101010', 5000), 'cancel_cash_receipt',
      { approvalNo: '123', transactionDate: '250314101010', amount: 5000, reason: '1', purpose: '00', identifier: '', mode: 'regular' }],
    ['cancelCashReceipt with options', () => cancelCashReceipt('123', '250314', 5000, { reason: '2', purpose: '01', identifier: '01012345678', mode: 'voluntary' }), 'cancel_cash_receipt',
      { approvalNo: '123', transactionDate: '250314', amount: 5000, reason: '2', purpose: '01', identifier: '01012345678', mode: 'voluntary' }],
    ['cancelTerminalPayment without method or recovery', () => cancelTerminalPayment('A1', '', '250314101010', 4500), 'cancel_payment',
      { approvalNo: 'A1', transactionId: '', transactionDate: '250314101010', amount: 4500, paymentMethod: 'credit', recoveryOperationId: null, recoveryEffectId: null }],
    ['cancelTerminalPayment linked to the refund outbox', () => cancelTerminalPayment('A1', 'T1', '250314', 4500, 'easy', { operationId: 'job-1', effectId: 'eff-1' }), 'cancel_payment',
      { approvalNo: 'A1', transactionId: 'T1', transactionDate: '250314', amount: 4500, paymentMethod: 'easy', recoveryOperationId: 'job-1', recoveryEffectId: 'eff-1' }],
    ['requestIdentifierInput without prompt', () => requestIdentifierInput(), 'request_identifier_input', { prompt: null, timeoutSec: null }],
    ['requestCashReceipt', () => requestCashReceipt(3000, '01'), 'request_cash_receipt', { amount: 3000, purpose: '01' }],
    ['sendPaymentRequest', () => sendPaymentRequest({ amount: 4500, payment_method: 'credit', installment: 0 }), 'request_payment',
      { request: { amount: 4500, payment_method: 'credit', installment: 0 } }],
    ['sendSimplePaymentRequest without connect ids', () => sendSimplePaymentRequest(4500, 'ABCDEFGH12'), 'request_simple_payment', { amount: 4500, barcodeData: 'ABCDEFGH12' }],
    ['sendSimplePaymentRequest with connect ids', () => sendSimplePaymentRequest(4500, 'ABCDEFGH12', { merchantId: 'm1', terminalId: 't1' }), 'request_simple_payment',
      { amount: 4500, barcodeData: 'ABCDEFGH12', naverpayConnect: { merchantId: 'm1', terminalId: 't1' } }],
  ])('%s sends its fixed keys', async (_, call, command, args) => {
    const bridge = installFakeBridge().answer(command, { success: true });
    await call();
    expect(bridge.calls).toEqual([{ command, args }]);
  });

  it('counts a tracked call as terminal activity while it runs', async () => {
    const bridge = installFakeBridge();
    const held = bridge.hold('request_cash_receipt');
    const pending = requestCashReceipt(1000, '00');
    await held.called;
    expect(isTerminalIdle(0, Date.now() + 60_000)).toBe(false);
    held.resolve({ success: false });
    await pending;
    expect(isTerminalIdle(0, Date.now() + 60_000)).toBe(true);
  });

  it('answers the resend outside the shell without a call', async () => {
    await expect(resendLastTransaction()).resolves.toMatchObject({
      success: false,
      error_code: 'NOT_DESKTOP_SHELL',
      message: '단말 통신 환경이 아닙니다.',
    });
  });

  it('gives up on a resend after 10 s and leaves the native request running', async () => {
    const clock = useFakeClock();
    const bridge = installFakeBridge();
    const held = bridge.hold('resend_last_transaction');
    const resend = resendLastTransaction();
    const outcome = expect(resend).rejects.toThrow('TERMINAL_LOOKUP_TIMEOUT');
    await clock.advance(9_999);
    await held.called;
    await clock.advance(1);
    await outcome;
  });

  it('gives up on an identifier entry after the prompt time plus 16 s', async () => {
    const clock = useFakeClock();
    const never = new Promise<never>(() => undefined);
    const waiting = withIdentifierInputTimeout(never, 30);
    const outcome = expect(waiting).rejects.toSatisfy(
      (error: unknown) => error instanceof IdentifierInputTimeoutError && error.name === 'IdentifierInputTimeoutError' && error.message === 'IDENTIFIER_INPUT_TIMEOUT',
    );
    await clock.advance(45_999);
    await clock.advance(1);
    await outcome;
  });
});
