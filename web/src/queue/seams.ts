// The refund and cancellation entries the queue screen and past orders call.
// The order queue holder puts its refund execution here while it lives; before
// that (no paired store yet) the entries refuse.
export interface CancelRequest {
  reasonCode: string;
  detail: string;
}

export interface RefundRequest {
  reason: string;
  reasonMemo: string;
}

export interface RefundAnswer {
  success: boolean;
  error?: string;
  alreadyRefunded?: boolean;
  refundAmount?: number;
  /** The mode the server used: the cancel of an order made meanwhile is a refund. */
  mode?: 'cancel' | 'refund';
  refundApprovalNo?: string;
  refundTransactionId?: string;
  refundTransactionDate?: string;
  /** Where an unfinished reversal stands, and its reference for the staff. */
  recovery?: { state: string; operationRef: string };
  /** The reason as the staff member chose it, for the refund receipt. */
  reasonLabel?: string;
  reasonMemo?: string;
}

const NOT_AVAILABLE = '연결된 매장 ID가 없습니다';

export const queueSeams = {
  async cancelOrder(_orderId: string, _request: CancelRequest): Promise<RefundAnswer> {
    return { success: false, error: NOT_AVAILABLE };
  },
  async refundOrder(_orderId: string, _request: RefundRequest): Promise<RefundAnswer> {
    return { success: false, error: NOT_AVAILABLE };
  },
};
