import { reconcileRefundNotice, refundManualReviewNotice, refundNoticeCount, refundNoticeMessage, refundNoticeTitle } from './notices';

it.each([
  [{ id: 'a', type: 'success', message: 'x' }, 1, '환불 처리 완료'],
  [{ id: 'a', type: 'warning', message: 'x', count: 3 }, 3, '환불 확인 3건'],
  [{ id: 'a', type: 'warning', message: 'x', count: 0 }, 1, '환불 확인 1건'],
  [{ id: 'a', type: 'warning', message: 'x', count: 2.5 }, 1, '환불 확인 1건'],
])('notice %j counts %i and reads %s', (notice, count, title) => {
  expect(refundNoticeCount(notice)).toBe(count);
  expect(refundNoticeTitle(notice)).toBe(title);
});

it.each([
  ['success', '주문 A-3 환불이 완료되었습니다', false, '주문 A-3 환불이 완료되었습니다'],
  ['success', '복구번호 1a2b 완료', false, '환불 처리가 완료되었습니다.'],
  ['success', 'op 5b1c0de0-0000-4000-8000-000000000001 완료', false, '환불 처리가 완료되었습니다.'],
  ['success', '복구번호 1a2b 완료', true, '복구번호 1a2b 완료'],
  ['warning', '본사 확인 3건 (op 1a2b)', false, '본사에서 확인 중인 환불 기록이 있습니다. 매장에서 하실 일은 없습니다.'],
])('a %s notice %j with details %s reads %j', (type, message, showDetail, shown) => {
  expect(refundNoticeMessage({ id: 'n', type, message }, showDetail)).toBe(shown);
});

describe('manual review notice', () => {
  const a = { operationId: 'a0000000-0000-4000-8000-000000000000' };
  const b = { operationId: 'b0000000-0000-4000-8000-000000000000' };
  it('counts the jobs, keeps an unchanged notice and removes it when the jobs are gone', () => {
    const two = refundManualReviewNotice([b, a]);
    expect(two).toMatchObject({ id: `refund-recovery-manual-${a.operationId}`, count: 2, message: expect.stringContaining('2건') });
    expect(reconcileRefundNotice(two, [a, b])).toBe(two);
    expect(reconcileRefundNotice(two, [])).toBeNull();
    const success = { id: 'refund-recovery-completed-x', type: 'success', message: 'ok' };
    expect(reconcileRefundNotice(success, [])).toBe(success);
  });
});
