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
