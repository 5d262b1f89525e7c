// The reason asked before an order is cancelled or refunded, from the queue
// screen and from past orders alike; the answer goes through the queue's
// refund entries.
import { useState } from 'react';
import type { QueueOrder } from '../orders/queueOrder';
import { cleanRefundMessage } from '../refunds/outcomeRules';
import { queueSeams, type RefundAnswer } from './seams';
import './queue.css';

const CANCEL_REASONS = [
  ['customer_request', '고객요청'],
  ['out_of_stock', '재료소진'],
  ['operational_issue', '운영문제'],
  ['other', '기타'],
] as const;
const QUICK_REASONS = [
  ['좌석 부족으로 매장 이용이 어렵습니다', 'operational_issue'],
  ['주문량이 많아 제조가 어렵습니다', 'operational_issue'],
  ['재료가 소진되었습니다', 'out_of_stock'],
  ['마감 시간이 임박했습니다', 'operational_issue'],
] as const;
const REFUND_REASONS = [
  ['damage', '파손'],
  ['quality', '품질불만'],
  ['wrong', '오주문'],
  ['etc', '기타'],
] as const;

export function ReasonDialog({ kind, order, onClose, onDone }: { kind: 'cancel' | 'refund'; order: QueueOrder; onClose(): void; onDone(message: string, result: RefundAnswer): void }) {
  const app = kind === 'cancel' && order.channel === 'app';
  const reasons = kind === 'cancel' ? CANCEL_REASONS : REFUND_REASONS;
  const [reason, setReason] = useState<string>(kind === 'cancel' ? 'customer_request' : 'etc');
  const [detail, setDetail] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const other = reason === 'other' || reason === 'etc';
  const title = kind === 'refund' ? '환불 확인' : app ? '앱 주문 거절(환불)' : '환불 처리';
  const submit = async () => {
    if (running) return;
    if (other && !detail.trim()) return setError('기타 사유는 상세 내용을 입력해 주세요.');
    setRunning(true);
    setError(null);
    const result =
      kind === 'cancel'
        ? await queueSeams.cancelOrder(order.id, { reasonCode: reason, detail: detail.trim() })
        : await queueSeams.refundOrder(order.dbId ?? order.id, { reason, reasonMemo: detail.trim() });
    setRunning(false);
    if (!result.success) {
      if (kind === 'cancel') console.error('[POS Queue] cancel failed:', result.recovery?.state ?? 'ordinary_failure', result.recovery?.operationRef, result.error);
      else console.error('[POS Queue] refund failed:', result.error);
      return setError(cleanRefundMessage(result.error, kind === 'cancel' ? '주문 취소 처리에 실패했습니다.' : '환불 처리에 실패했습니다.'));
    }
    const label = (kind === 'cancel' ? CANCEL_REASONS : REFUND_REASONS).find(([key]) => key === reason)?.[1] ?? (kind === 'cancel' ? '취소' : '환불');
    // Said as the server made it: the cancel of an order made meanwhile was a refund.
    const done = result.mode ?? kind;
    onDone(done === 'cancel' ? `주문 ${order.id} 취소를 완료했습니다.` : `주문 ${order.id} 환불을 완료했습니다.`, {
      ...result,
      reasonLabel: label,
      reasonMemo: detail.trim() || undefined,
    });
  };
  return (
    <div className="queue-dialog" role="dialog" aria-label={title}>
      <h3>{title}</h3>
      <p>
        주문 {order.id} {kind === 'cancel' && app ? '거절 사유를 선택하세요.' : '환불 사유를 선택하세요.'}
      </p>
      <small>
        {kind === 'refund'
          ? '결제 취소와 함께 주문이 환불 처리됩니다.'
          : app
            ? '결제 취소(자동 환불)와 함께 거절 사유가 고객 앱 주문 화면에 표시됩니다.'
            : '접수 또는 제조중 주문만 환불할 수 있으며, 결제 취소와 고객 알림이 함께 처리됩니다.'}
      </small>
      <label>
        {app ? '거절 사유' : '환불 사유'}
        <select value={reason} onChange={(event) => setReason(event.target.value)} disabled={running}>
          {reasons.map(([code, label]) => (
            <option key={code} value={code}>
              {label}
            </option>
          ))}
        </select>
      </label>
      {app && (
        <div className="queue-dialog-choices">
          {QUICK_REASONS.map(([text, code]) => (
            <button
              key={text}
              disabled={running}
              onClick={() => {
                setReason(code);
                setDetail(text);
              }}
            >
              {text}
            </button>
          ))}
        </div>
      )}
      <label>
        상세 입력{kind === 'refund' && other ? ' (필수)' : ''}
        <textarea
          value={detail}
          disabled={running}
          placeholder={kind === 'refund' && other ? '기타 사유 상세 내용을 입력하세요.' : '필요 시 상세 사유를 입력하세요.'}
          onChange={(event) => setDetail(event.target.value)}
        />
      </label>
      {error && <p className="queue-dialog-error">{error}</p>}
      <div className="queue-dialog-buttons">
        <button disabled={running} onClick={onClose}>
          {kind === 'refund' ? '취소' : '닫기'}
        </button>
        <button className="queue-primary" disabled={running} onClick={() => void submit()}>
          {running ? '처리 중...' : kind === 'refund' ? '환불 확인' : app ? '거절 처리' : '환불 처리'}
        </button>
      </div>
    </div>
  );
}
