// The refund notice that the main layout offers in its header.
export interface RefundRecoveryNotice {
  id: string;
  type: string;
  message: string;
  count?: number;
}

const MANUAL_REVIEW_TEXT = '본사에서 확인 중인 환불 기록이 있습니다. 매장에서 하실 일은 없습니다.';
const UUID_INSIDE = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i;

/** The notice's count as a positive safe integer, else 1. */
export function refundNoticeCount(notice: RefundRecoveryNotice): number {
  const { count } = notice;
  return typeof count === 'number' && Number.isSafeInteger(count) && count > 0 ? count : 1;
}

export function refundNoticeTitle(notice: RefundRecoveryNotice): string {
  return notice.type === 'success' ? '환불 처리 완료' : `환불 확인 ${refundNoticeCount(notice)}건`;
}

/** The full message for those who may see details; otherwise a text without recovery numbers. */
export function refundNoticeMessage(notice: RefundRecoveryNotice, showDetail: boolean): string {
  if (showDetail) return notice.message;
  if (notice.type !== 'success') return MANUAL_REVIEW_TEXT;
  const mentionsRecovery = notice.message.includes('복구번호') || UUID_INSIDE.test(notice.message);
  return mentionsRecovery ? '환불 처리가 완료되었습니다.' : notice.message;
}

const MANUAL_PREFIX = 'refund-recovery-manual-';

/** The warning for refund jobs the head office is looking at; null for none. */
export function refundManualReviewNotice(jobs: readonly { operationId: string }[]): RefundRecoveryNotice | null {
  if (jobs.length === 0) return null;
  const sorted = [...jobs].sort((a, b) => (a.operationId < b.operationId ? -1 : a.operationId > b.operationId ? 1 : 0));
  return {
    id: `${MANUAL_PREFIX}${sorted[0]!.operationId}`,
    type: 'warning',
    count: jobs.length,
    message: jobs.length === 1 ? MANUAL_REVIEW_TEXT : `본사에서 확인 중인 환불 기록이 ${jobs.length}건 있습니다. 매장에서 하실 일은 없습니다.`,
  };
}

/** The notice to show now: the current one kept when nothing about it changed. */
export function reconcileRefundNotice(
  current: RefundRecoveryNotice | null,
  jobs: readonly { operationId: string }[],
): RefundRecoveryNotice | null {
  const next = refundManualReviewNotice(jobs);
  if (next) {
    const same = current && current.id === next.id && current.type === next.type && current.message === next.message && current.count === next.count;
    return same ? current : next;
  }
  return current && current.id.startsWith(MANUAL_PREFIX) ? null : current;
}
