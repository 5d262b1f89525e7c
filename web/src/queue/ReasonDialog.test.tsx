import { queueOrderFromRow } from '../orders/queueOrder';
import { press, render } from '../testkit/render';
import { ReasonDialog } from './ReasonDialog';
import { queueSeams, type RefundAnswer } from './seams';

const order = queueOrderFromRow({ id: 'db-1', order_number: 'P-5', display_number: 5, channel: 'kiosk', status: 'pending', created_at: new Date().toISOString(), order_items: [] });

describe('the cancel dialog of the queue', () => {
  it.each([
    ['refund', '환불을 완료했습니다.'],
    ['cancel', '취소를 완료했습니다.'],
    [undefined, '취소를 완료했습니다.'],
  ] as const)('says the reversal as the server made it (mode %s)', async (mode, said) => {
    const previous = queueSeams.cancelOrder;
    queueSeams.cancelOrder = vi.fn(async () => ({ success: true, refundAmount: 4800, ...(mode ? { mode } : {}) }) as RefundAnswer);
    const onDone = vi.fn();
    try {
      const { container, unmount } = await render(<ReasonDialog kind="cancel" order={order} onClose={() => undefined} onDone={onDone} />);
      await press(container, '환불 처리');
      expect(onDone).toHaveBeenCalledWith(`주문 ${order.id} ${said}`, expect.objectContaining({ reasonLabel: '고객요청', ...(mode ? { mode } : {}) }));
      await unmount();
    } finally {
      queueSeams.cancelOrder = previous;
    }
  });
});
