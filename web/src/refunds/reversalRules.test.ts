import { readPaymentResult } from '../native/paymentResult';
import { ACTIVE_CASH_RECEIPT_TEXT, GENERIC_REFUND_FAILURE, REFUND_SERVER_UNREACHABLE_TEXT } from './outcomeRules';
import { cancelRequestOf, failureResult, finalizeOutcome, finishedResult, prepareOutcome, refundRequestOf, terminalOutcome, type RefundRequestDetails } from './reversalRules';
import { cardEffect, cashEffect, succeededEffect, testJob } from './reversalTestkit';

describe('what a press asks of the refund service', () => {
  it.each<[string, RefundRequestDetails | string, ReturnType<typeof refundRequestOf>]>([
    [
      'a whole refund of a finished order',
      { reason: 'quality', reasonMemo: ' 식음 ', orderStatus: 'completed', isFullSelection: true },
      { mode: 'refund', fields: { reason: '품질불만: 식음', refundReason: 'quality', reasonMemo: '식음' }, full: true, cashReason: '1' },
    ],
    [
      'a part refund of chosen lines',
      { reason: 'etc', orderStatus: 'completed', amount: 2000, items: [{ orderItemId: 'i1', quantity: 1, amount: 2000 }] },
      {
        mode: 'refund',
        fields: { reason: '기타', refundReason: 'etc', reasonMemo: '기타', amount: 2000, refundItems: [{ orderItemId: 'i1', quantity: 1, amount: 2000 }] },
        full: false,
        cashReason: '3',
      },
    ],
    [
      'a wrong order before pickup, as a whole cancel',
      { reason: 'wrong', orderStatus: 'preparing', isFullSelection: false },
      { mode: 'cancel', fields: { reason: '오주문', reasonCode: 'other', reasonDetail: '' }, full: true, cashReason: '2' },
    ],
    [
      'a reason in words of its own',
      '손님 변심',
      { mode: 'refund', fields: { reason: '손님 변심', refundReason: 'etc', reasonMemo: '손님 변심' }, full: true, cashReason: '1' },
    ],
  ])('%s', (_name, request, expected) => {
    expect(refundRequestOf(request)).toEqual(expected);
  });

  it('sends a cancel with its words trimmed, the whole payment back', () => {
    expect(cancelRequestOf({ reasonCode: 'customer_request', detail: '  손님 요청 ' })).toEqual({
      mode: 'cancel',
      fields: { reason: '손님 요청', reasonCode: 'customer_request', reasonDetail: '손님 요청' },
      full: true,
      cashReason: '1',
    });
  });
});

describe("the service's answer to prepare", () => {
  const touched = testJob({ effects: [cardEffect({ state: 'rejected', attempts: 1 })] });
  const withCash = testJob({ effects: [cardEffect(), cashEffect()] });
  const prepared = (fields: Record<string, unknown>) => ({ answer: { success: true, prepared: true, excludedOriginEffects: [], expectedOriginEffectCount: 1, ...fields }, detail: null });
  const cashExclusion = { effectId: 'cash:root:0', kind: 'cash_receipt_cancel', amount: 6000, sourceApprovalNo: 'C-1', sourceTransactionDate: '261217' };

  it.each([
    ['a replay of a finished operation', testJob(), { answer: { success: true, idempotentReplay: true }, detail: null }, { kind: 'settle', code: 'REVERSAL_OPERATION_ALREADY_COMPLETED' }],
    ['an order already refunded', testJob(), { answer: {}, detail: 'ORDER_ALREADY_REFUNDED: 이미 환불' }, { kind: 'settle', code: 'ORDER_ALREADY_REFUNDED' }],
    ['a refusal before any dispatch', testJob(), { answer: { success: false, error: 'INVALID_REFUND_AMOUNT: 금액' }, detail: null }, { kind: 'discard', code: 'INVALID_REFUND_AMOUNT' }],
    [
      'the same refusal after a dispatch',
      touched,
      { answer: { success: false, error: 'INVALID_REFUND_AMOUNT' }, detail: null },
      { kind: 'refused', code: 'INVALID_REFUND_AMOUNT', retry: false, message: GENERIC_REFUND_FAILURE },
    ],
    [
      'an unreachable service',
      testJob(),
      { answer: {}, detail: 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE' },
      { kind: 'refused', code: 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE', retry: true, message: REFUND_SERVER_UNREACHABLE_TEXT },
    ],
    [
      'a cash receipt to cancel first',
      testJob(),
      { answer: { success: false, error: 'ACTIVE_POSTPAY_CASH_RECEIPT_REQUIRES_CANCELLATION' }, detail: null },
      { kind: 'refused', code: 'ACTIVE_POSTPAY_CASH_RECEIPT_REQUIRES_CANCELLATION', retry: true, message: ACTIVE_CASH_RECEIPT_TEXT },
    ],
    ['an answer that is not prepared', testJob(), { answer: { success: true }, detail: null }, { kind: 'refused', code: 'REVERSAL_PREPARE_UNAVAILABLE', retry: true, message: GENERIC_REFUND_FAILURE }],
    ['exclusions missing', testJob(), prepared({ excludedOriginEffects: undefined }), { kind: 'mismatch', code: 'REFUND_PREPARE_EXCLUSIONS_MISSING_OR_MALFORMED' }],
    ['a count other than the plan', testJob(), prepared({ expectedOriginEffectCount: 2 }), { kind: 'mismatch', code: 'REFUND_PREPARE_EFFECTIVE_COUNT_MISMATCH' }],
    ['prepared', testJob(), prepared({}), { kind: 'prepared', effects: [cardEffect()] }],
    ['prepared with a cash receipt the service cancelled itself', withCash, prepared({ excludedOriginEffects: [cashExclusion] }), { kind: 'prepared', effects: [cardEffect()] }],
  ])('%s', (_name, job, answered, expected) => {
    expect(prepareOutcome(job, answered)).toEqual(expected);
  });
});

describe("the service's answer to finalize", () => {
  it.each([
    [{ answer: { success: true }, detail: null }, { kind: 'finished' }],
    [{ answer: { success: false, error: 'ORDER_ALREADY_CANCELLED' }, detail: null }, { kind: 'settle', code: 'ORDER_ALREADY_CANCELLED' }],
    [{ answer: {}, detail: 'REVERSAL_ORIGIN_EVIDENCE_CONFLICT: 승인번호 불일치' }, { kind: 'manual', code: 'REVERSAL_ORIGIN_EVIDENCE_CONFLICT' }],
    [{ answer: { success: true }, detail: 'POS_AUTH_SESSION_UNAVAILABLE' }, { kind: 'retry', code: 'POS_AUTH_SESSION_UNAVAILABLE' }],
    [{ answer: { success: false }, detail: null }, { kind: 'retry', code: 'REVERSAL_FINALIZE_UNAVAILABLE' }],
  ])('%j is %j', (answered, expected) => {
    expect(finalizeOutcome(answered)).toEqual(expected);
  });
});

describe("the terminal's answer to a cancellation", () => {
  const resent = cardEffect({ uncertainBefore: true });

  it.each([
    ['approved', cardEffect(), { success: true, approval_no: ' 9001 ', transaction_id: 'T-9', transaction_date: '' }, { kind: 'succeeded', evidence: { refundApprovalNo: '9001', refundTransactionId: 'T-9' } }],
    ['approved without a number', cardEffect(), { success: true, approval_no: ' ' }, { kind: 'no_evidence' }],
    [
      'never reached the terminal',
      cardEffect(),
      { success: false, error_code: 'EASYCARD_NOT_RUNNING' },
      { kind: 'failed', code: 'EASYCARD_NOT_RUNNING', ambiguous: false, resendRejected: false, message: expect.stringContaining('단말과 연결하지 못해') },
    ],
    [
      'refused by the terminal',
      cardEffect(),
      { success: false, error_code: null, raw_response: { SUC: '01' } },
      { kind: 'failed', code: '01', ambiguous: false, resendRejected: false, message: expect.stringContaining('취소를 거절했습니다') },
    ],
    [
      'refused on a resend after an unknown outcome',
      resent,
      { success: false, error_code: 'X 1', raw_response: { SUC: '01' } },
      { kind: 'failed', code: 'RESEND_REJECTED_AFTER_UNCERTAIN:TERMINAL_REJECTED', ambiguous: false, resendRejected: true, message: GENERIC_REFUND_FAILURE },
    ],
    ['unknown', cardEffect(), { success: false, error_code: 'TIMEOUT' }, { kind: 'failed', code: 'TIMEOUT', ambiguous: true, resendRejected: false, message: GENERIC_REFUND_FAILURE }],
  ])('%s', (_name, effect, answer, expected) => {
    expect(terminalOutcome(effect, readPaymentResult(answer))).toEqual(expected);
  });
});

describe('the result shown', () => {
  it('answers a finalized reversal with the mode the server used and the card evidence', () => {
    const job = testJob({ phase: 'server_pending', effects: [succeededEffect()], serverRequest: { mode: 'cancel' } });
    expect(finishedResult(job, { mode: 'refund', cancelledAmount: 6000, order_number: 'A-7', idempotentReplay: true })).toEqual({
      success: true,
      operationId: job.operationId,
      idempotentReplay: true,
      mode: 'refund',
      orderNumber: 'A-7',
      refundAmount: 6000,
      paymentMethod: null,
      message: '환불/취소가 완료되었습니다.',
      refundApprovalNo: '90001111',
      refundTransactionId: 'T-9',
      refundTransactionDate: undefined,
    });
  });

  it('counts the effects done in a failure', () => {
    const job = testJob({ effects: [succeededEffect(), cashEffect()] });
    expect(failureResult(job, 'terminal_retryable').recovery).toEqual({ state: 'terminal_retryable', operationRef: job.operationRef, safeToRetry: true, completedEffects: 1, totalEffects: 2 });
    expect(failureResult(null, 'wal_blocked').recovery).toMatchObject({ operationRef: '--------', completedEffects: 0, totalEffects: 0 });
  });
});
