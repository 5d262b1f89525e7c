import { describe, expect, it } from 'vitest';
import { readPaymentResult } from '../native/paymentResult';
import {
  alreadyReversedCode,
  ambiguityIsPreDispatch,
  cashReceiptIdentifierDigits,
  classifyPrepareFailure,
  classifyServerFailure,
  classifyTerminalFailure,
  cleanRefundMessage,
  GENERIC_REFUND_FAILURE,
  parseTerminalTime,
  prepareResendAfterUncertain,
  recoverD4Evidence,
} from './outcomeRules';

describe('refund failure classes', () => {
  it.each([
    ['INVALID_ORIGIN_PLAN: plan has 2 entries', 'discard_before_dispatch'],
    ['서버 오류 ORDER_ALREADY_REFUNDED (이미 처리)', 'already_reversed'],
    ['REVERSAL_OPERATION_IN_PROGRESS', 'manual_review'],
    ['REFUND_ITEMS_EXCEED_LINE', 'discard_before_dispatch'],
    ['SPLIT_PARTIAL_REFUND_NOT_SUPPORTED: 복합 분할결제는 전액환불만 가능합니다.', 'discard_before_dispatch'],
    ['network down', 'retry'],
  ])('prepare failure %s is %s', (text, expected) => {
    expect(classifyPrepareFailure(text)).toBe(expected);
  });

  it('names the already-reversed code and sorts server failures', () => {
    expect(alreadyReversedCode('x ORDER_ALREADY_REFUNDED y')).toBe('ORDER_ALREADY_REFUNDED');
    expect(alreadyReversedCode('nothing')).toBeNull();
    expect(classifyServerFailure('FORBIDDEN')).toBe('staff_permission');
    expect(classifyServerFailure('POS_AUTH_SESSION_UNAVAILABLE FORBIDDEN')).toBe('auth_session');
  });

  it.each([
    [{ success: false, error_code: ' easycard_busy ' }, 'retryable_before_dispatch'],
    [{ success: false, error_code: 'EASYCARD_INVALID_REQUEST_TEXT' }, 'retryable_before_dispatch'],
    [{ success: false, error_code: 'X', raw_response: { SUC: '01' } }, 'explicit_rejection'],
    [{ success: false, error_code: 'X', raw_response: { RS04: '0000' } }, 'ambiguous'],
    [{ success: false, error_code: 'TIMEOUT' }, 'ambiguous'],
  ])('terminal failure %j is %s', (answer, expected) => {
    expect(classifyTerminalFailure(readPaymentResult(answer))).toBe(expected);
  });

  it('treats ambiguity as pre-dispatch only when every ambiguous effect never reached the terminal', () => {
    expect(ambiguityIsPreDispatch([{ state: 'ambiguous', lastErrorCode: 'EASYCARD_NOT_RUNNING' }])).toBe(true);
    expect(ambiguityIsPreDispatch([{ state: 'ambiguous' }], 'NOT_DESKTOP_SHELL')).toBe(true);
    expect(ambiguityIsPreDispatch([{ state: 'ambiguous', lastErrorCode: 'TIMEOUT' }])).toBe(false);
    expect(ambiguityIsPreDispatch([{ state: 'dispatching', lastErrorCode: 'EASYCARD_BUSY' }])).toBe(false);
  });

  it('prepares a resend of uncertain effects', () => {
    const job = prepareResendAfterUncertain({
      phase: 'manual_review',
      lastErrorCode: 'TERMINAL_DISPATCH_OUTCOME_UNKNOWN',
      effects: [{ state: 'ambiguous' as const }, { state: 'succeeded' as const }],
    });
    expect(job).toEqual({
      phase: 'server_prepared',
      effects: [{ state: 'rejected', uncertainBefore: true, lastErrorCode: 'RESEND_AFTER_UNCERTAIN_OUTCOME' }, { state: 'succeeded' }],
    });
  });
});

describe('terminal evidence', () => {
  it('reads terminal times as Korea time and refuses days that do not exist', () => {
    expect(parseTerminalTime('251231235959')).toBe(Date.parse('2025-12-31T14:59:59Z'));
    expect(parseTerminalTime('260230101010')).toBeNull();
    expect(parseTerminalTime('2612')).toBeNull();
  });

  const dispatchedAt = '2026-12-17T01:00:00.000Z'; // 10:00:00 in Korea
  const effect = {
    kind: 'card_d4',
    state: 'ambiguous' as const,
    dispatchStartedAt: dispatchedAt,
    card: { approvalNo: '30001234', transactionId: 'T-1', amount: 6000 },
  };
  const lastTransaction = (time: string, raw: Record<string, string> = {}) =>
    readPaymentResult({
      success: true,
      approval_no: '90001111',
      transaction_id: 'T-9',
      transaction_date: time,
      raw_response: { RQ01: 'D4', RQ07: '000006000', RQ06: '30001234', ...raw },
    });
  const now = Date.parse(dispatchedAt) + 200_000;

  it('recovers the cancellation found in the terminal within the window', () => {
    expect(recoverD4Evidence(effect, lastTransaction('261217100020'), now)).toEqual({
      refundApprovalNo: '90001111',
      refundTransactionId: 'T-9',
      refundTransactionDate: '261217100020',
    });
  });

  it.each([
    ['131 s after the dispatch', lastTransaction('261217100211')],
    ['another original approval', lastTransaction('261217100020', { RQ06: '99999999' })],
    ['another amount', lastTransaction('261217100020', { RQ07: '5000' })],
    ['a purchase', lastTransaction('261217100020', { RQ01: 'D1' })],
  ])('refuses a transaction of %s', (_, result) => {
    expect(recoverD4Evidence(effect, result, now)).toBeNull();
  });
});

describe('texts for the cashier', () => {
  it('removes recovery numbers and hides manager instructions', () => {
    expect(cleanRefundMessage('카드 단말이 취소를 거절했습니다. (복구번호 1a2b3c4d)')).toBe('카드 단말이 취소를 거절했습니다.');
    expect(cleanRefundMessage('매니저에게 문의하세요')).toBe(GENERIC_REFUND_FAILURE);
    expect(cleanRefundMessage('')).toBe(GENERIC_REFUND_FAILURE);
    expect(cleanRefundMessage('ORDER_NOT_FOUND', '환불 처리에 실패했습니다.')).toBe('환불 처리에 실패했습니다.');
    expect(cleanRefundMessage('REVERSAL_EDGE_TRANSPORT_UNAVAILABLE: fetch failed')).toBe(GENERIC_REFUND_FAILURE);
    expect(cleanRefundMessage('주문 상태 변경이 끝난 뒤 다시 시도해 주세요.')).toBe('주문 상태 변경이 끝난 뒤 다시 시도해 주세요.');
  });

  it.each([
    ['010-1234-5678', '01012345678'],
    ['123 456 7890', '1234567890'],
    ['010-1234-567a', null],
    ['123456789', null],
  ])('reads the cash receipt identifier %s', (text, expected) => {
    expect(cashReceiptIdentifierDigits(text)).toBe(expected);
  });
});
