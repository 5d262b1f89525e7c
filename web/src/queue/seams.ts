// What the queue screen opens in areas that are built separately: the
// execution of refunds and cancellations with their refund receipts. Until
// those areas land, the entries answer that they are not available; each area
// replaces its entry when it arrives.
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
  refundApprovalNo?: string;
  refundTransactionId?: string;
  refundTransactionDate?: string;
  /** Where an unfinished reversal stands, and its reference for the staff. */
  recovery?: { state: string; operationRef: string };
  /** The reason as the staff member chose it, for the refund receipt. */
  reasonLabel?: string;
  reasonMemo?: string;
}

const NOT_AVAILABLE = '이 POS에서는 아직 환불을 처리할 수 없습니다. 관리자 화면에서 처리해 주세요.';

export const queueSeams = {
  async cancelOrder(_orderId: string, _request: CancelRequest): Promise<RefundAnswer> {
    return { success: false, error: NOT_AVAILABLE };
  },
  async refundOrder(_orderId: string, _request: RefundRequest): Promise<RefundAnswer> {
    return { success: false, error: NOT_AVAILABLE };
  },
};
