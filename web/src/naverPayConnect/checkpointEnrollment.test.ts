import { describe, expect, it } from 'vitest';
import { checkpointErrorText, failureCode, npayPaymentStateLabel, readinessText } from './checkpointEnrollment';

describe('checkpoint texts', () => {
  it.each([
    ['CONNECT_CHECKPOINT_UNCONFIGURED', '이 빌드에는 기준점 서버가 설정되어 있지 않습니다.'],
    ['ADMIN_LOGIN_FAILED', '본사 관리자 로그인에 실패했습니다.'],
    ['CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN', '기준점 등록 실패 (CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN)'],
  ])('%s reads as its message', (code, text) => expect(checkpointErrorText(code)).toBe(text));

  it.each([
    [undefined, '결제 없음'],
    ['pending', '처리 확인 중'],
    ['approved', '승인 확인됨'],
    ['declined', '결과 미확인'],
  ])('payment state %s is labelled %s', (state, label) => expect(npayPaymentStateLabel(state).label).toBe(label));

  it.each([
    [{ contractVerified: false, reason: 'x' }, '네이티브 보호 확인 · 실기기 연결 차단 중'],
    [{ contractVerified: true, reason: 'x' }, '예상하지 못한 네이티브 상태 · 연결 차단 유지'],
    [null, '예상하지 못한 네이티브 상태 · 연결 차단 유지'],
  ])('readiness %j reads as %s', (answer, text) => expect(readinessText(answer)).toBe(text));

  it.each([
    ['CONNECT_CHECKPOINT_UNCONFIGURED', 'CONNECT_CHECKPOINT_UNCONFIGURED'],
    [new Error('ADMIN_LOGIN_FAILED'), 'ADMIN_LOGIN_FAILED'],
    [{ message: 'X' }, 'X'],
    [42, 'UNKNOWN'],
  ])('the failure %j is read as %s', (failure, code) => expect(failureCode(failure)).toBe(code));
});
