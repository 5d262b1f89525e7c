// The hold confirmation and the held list of the order screen.
import { useState } from 'react';
import { isDesktopShell } from '../native/bridge';
import type { CartState } from '../ordering/cart';
import { formatWon } from '../rules/money';
import { kstClock } from '../rules/kstDates';
import { heldAmount, heldQuantity, holdLabel, type HeldOrder } from './heldOrderStore';
import type { HeldOrders } from './useHeldOrders';

export function HoldConfirmDialog({ cart, onConfirm, onClose }: { cart: CartState; onConfirm(): void; onClose(): void }) {
  const resumedNumber = cart.heldOrder?.number ?? 0;
  return (
    <div className="order-modal-backdrop" role="presentation" onClick={onClose}>
      <div className="order-modal" role="dialog" aria-label="대기 처리" onClick={(event) => event.stopPropagation()}>
        <h2>대기 처리</h2>
        <p className="order-modal-strong">대기 처리 하시겠습니까?</p>
        <p className="order-modal-hint">
          {resumedNumber > 0
            ? `대기-${resumedNumber} 갱신 — 추가된 메뉴만 주방으로 인쇄됩니다.`
            : '주방 주문서가 즉시 인쇄되며, 결제는 대기 목록에서 다시 불러와 진행합니다.'}
        </p>
        <div className="order-modal-actions">
          <button type="button" onClick={onClose}>
            취소
          </button>
          <button type="button" className="primary" onClick={onConfirm}>
            대기 처리
          </button>
        </div>
      </div>
    </div>
  );
}


export function HeldListDialog({ held, onResume, onClose }: { held: HeldOrders; onResume(order: HeldOrder): void; onClose(): void }) {
  const [status, setStatus] = useState<string | null>(null);
  const [printing, setPrinting] = useState<string | null>(null);

  const reprint = async (order: HeldOrder) => {
    const label = holdLabel(order.holdNumber);
    if (!isDesktopShell()) return setStatus('POS 앱에서만 대기 주문서를 재출력할 수 있습니다.');
    if (order.cart.length === 0) return setStatus(`${label}에 재출력할 상품이 없습니다.`);
    setPrinting(order.id);
    const printed = await held.reprint(order);
    setPrinting(null);
    setStatus(printed ? `${label} 주문서를 재출력했습니다.` : `${label} 주문서 재출력에 실패했습니다. 프린터 연결 상태를 확인해 주세요.`);
  };

  return (
    <div className="order-modal-backdrop" role="presentation" onClick={onClose}>
      <div className="order-modal order-modal-wide" role="dialog" aria-label="대기 목록" onClick={(event) => event.stopPropagation()}>
        <div className="order-modal-head">
          <h2>대기 목록 ({held.listed.length}건)</h2>
          <button type="button" className="order-modal-x" aria-label="닫기" onClick={onClose}>
            ✕
          </button>
        </div>
        <p className="order-modal-hint">주문을 누르면 불러오며, 재출력 버튼은 대기 주문을 그대로 보존합니다.</p>
        {status && (
          <p className="order-modal-strong" role="status">
            {status}
          </p>
        )}
        <ul className="held-list">
          {held.listed.map((order) => (
            <li key={order.id}>
              <button type="button" className="held-entry" onClick={() => onResume(order)}>
                <span className="held-entry-head">
                  <strong>{holdLabel(order.holdNumber)}</strong> <span>{kstClock(order.holdTime)}</span>
                  <strong className="held-entry-amount">{formatWon(heldAmount(order))}</strong>
                </span>
                <span className="order-modal-hint">
                  {order.summary} · {heldQuantity(order)}개
                </span>
                {order.appliedMember && <span className="order-modal-hint">👤 {order.appliedMember.name}</span>}
              </button>
              <button type="button" className="held-reprint" disabled={printing !== null} onClick={() => void reprint(order)}>
                {printing === order.id ? '재출력 중...' : '대기 주문서 재출력'}
              </button>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
