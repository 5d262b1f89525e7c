import { describe, expect, it, vi } from 'vitest';
import { readPaymentResult } from '../native/paymentResult';
import { createRefundOutbox, type RefundOutbox } from './outbox';
import { IN_FLIGHT_TEXT, RefundReversal, SERVER_DELAYED_TEXT, type ReversalDeps } from './reversal';
import { PARTIAL_TERMINAL_TEXT } from './reversalPlan';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const ORDER = '11111111-2222-4333-8444-555555555555';
const MANAGER = '5b1c0de0-0000-4000-8000-0000000000a2';
const START = Date.parse('2026-12-17T01:00:00Z'); // 10:00:00 in Korea

const cardPayment = {
  amount: 6000,
  method: 'card',
  paid_at: '2026-12-17T00:50:00Z',
  card_info: { kicc_terminal: { approval_no: '30001234', transaction_id: 'T-1', transaction_date: '261217095000' } },
};

function memoryOutbox(): RefundOutbox {
  let document: unknown = null;
  return createRefundOutbox({
    load: async () => (document === null ? null : structuredClone(document)),
    write: async (value) => {
      document = structuredClone(value);
    },
    clear: async () => {
      const had = document !== null;
      document = null;
      return had;
    },
    storage: () => window.localStorage,
    desktop: () => false,
    now: () => new Date(START),
  });
}

const approvedD4 = readPaymentResult({
  success: true,
  approval_no: '90001111',
  transaction_id: 'T-9',
  transaction_date: '261217100005',
  raw_response: { RQ01: 'D4', RQ07: '6000', RQ06: '30001234' },
});

function world(payment: unknown = cardPayment) {
  const server = { prepared: 0, finalized: 0, finalizeFails: false, bodies: [] as Record<string, unknown>[] };
  const clock = { now: START };
  const deps: ReversalDeps = {
    outbox: memoryOutbox(),
    context: () => ({ storeId: STORE, deviceOrderToken: 'dev', operatorToken: 'op', deviceId: 'pos-1', staffId: MANAGER, staffName: '이서연' }),
    rpc: vi.fn(async (name: string) => {
      if (name === 'pos_read_order_payment') return { data: payment, error: null };
      return { data: { ok: true, resolved_operation_ids: [] }, error: null };
    }),
    ensureSession: vi.fn(async () => ({})),
    invokeFunction: vi.fn(async (_name: string, body: Record<string, unknown>) => {
      server.bodies.push(body);
      if (body.phase === 'prepare') {
        server.prepared += 1;
        return { data: { success: true, prepared: true, excludedOriginEffects: [], expectedOriginEffectCount: (body.originPlan as unknown[]).length }, error: null };
      }
      if (body.phase === 'finalize') {
        if (server.finalizeFails) return { data: null, error: { name: 'FunctionsFetchError', message: 'offline' } };
        server.finalized += 1;
        return { data: { success: true, order_number: 'A-7', refund_amount: 6000, message: '환불/취소가 완료되었습니다.' }, error: null };
      }
      return { data: { success: true, abandoned: true }, error: null };
    }),
    cancelPayment: vi.fn(async () => approvedD4),
    cancelCashReceipt: vi.fn(async () => approvedD4),
    requestIdentifierInput: vi.fn(async () => ({ success: true, identifier: '010-1234-5678', message: '', raw_response: null })),
    resendLastTransaction: vi.fn(async () => approvedD4),
    isDesktopShell: () => true,
    isOnline: () => true,
    recordEvidence: vi.fn(),
    newOperationId: () => crypto.randomUUID(),
    now: () => clock.now,
  };
  return { deps, server, clock, reversal: new RefundReversal(deps) };
}

const fullRefund = { reason: 'quality', reasonMemo: '', orderStatus: 'completed', isFullSelection: true };

describe('the mode the server used', () => {
  const cashPayment = { amount: 6000, method: 'cash', paid_at: '2026-12-17T00:50:00Z', card_info: null };

  it.each([
    ['a cancel the server made a refund (the order was made meanwhile)', 'refund', 'refund', ['mode_changed:cancel>refund']],
    ['a cancel the server made as asked', 'cancel', 'cancel', []],
    ['a cancel answered without a mode', undefined, 'cancel', []],
  ])('answers and journals %s', async (_, answered, mode, journaled) => {
    const { deps, reversal } = world(cashPayment);
    const invoke = deps.invokeFunction;
    deps.invokeFunction = vi.fn(async (name: string, body: Record<string, unknown>) => {
      const answer = await invoke(name, body);
      return body.phase === 'finalize' ? { ...answer, data: { ...(answer.data as object), mode: answered } } : answer;
    });
    const result = await reversal.cancelOrder(ORDER, { reasonCode: 'customer_request', detail: '' });
    expect(result).toMatchObject({ success: true, mode });
    const codes = vi.mocked(deps.recordEvidence).mock.calls.map(([code]) => code);
    expect(codes.filter((code) => code.startsWith('mode_changed'))).toEqual(journaled);
  });
});

describe('refund of a card sale', () => {
  it('prepares, cancels once at the terminal, finalizes and clears the outbox', async () => {
    const { deps, server, reversal } = world();
    const result = await reversal.refundOrder(ORDER, fullRefund);
    expect(result).toMatchObject({ success: true, orderNumber: 'A-7', refundAmount: 6000, refundApprovalNo: '90001111' });
    expect(deps.cancelPayment).toHaveBeenCalledTimes(1);
    expect(deps.cancelPayment).toHaveBeenCalledWith(expect.objectContaining({ approvalNo: '30001234', amount: 6000 }), expect.objectContaining({ effectId: 'd4:root' }));
    expect(server.bodies.find((body) => body.phase === 'finalize')).toMatchObject({
      originEffects: [expect.objectContaining({ effectId: 'd4:root', refundApprovalNo: '90001111' })],
      preCancelledAtOrigin: true,
    });
    expect(await deps.outbox.listRefundJobs()).toEqual([]);
  });

  it('recovers a lost terminal answer from the terminal after a restart without a second cancellation', async () => {
    const { deps, server, reversal } = world();
    vi.mocked(deps.cancelPayment).mockRejectedValueOnce(new Error('bridge closed'));
    const lost = await reversal.refundOrder(ORDER, fullRefund);
    expect(lost).toMatchObject({ success: false, recovery: { state: 'terminal_retryable', completedEffects: 0, totalEffects: 1 } });
    expect((await deps.outbox.listRefundJobs())[0]).toMatchObject({ phase: 'manual_review', effects: [{ state: 'ambiguous' }] });

    const restarted = new RefundReversal(deps);
    await restarted.autoResume();
    expect(deps.resendLastTransaction).toHaveBeenCalledTimes(1);
    expect(deps.cancelPayment).toHaveBeenCalledTimes(1);
    expect(server.finalized).toBe(1);
    expect(await deps.outbox.listRefundJobs()).toEqual([]);
    expect(restarted.refundRecoveryNotice).toMatchObject({ type: 'success', message: '중단됐던 환불 처리가 자동으로 완료되었습니다 (주문 A-7).' });
  });

  it('reads the terminal again for a lost answer when the window comes online or into focus, not on every pass', async () => {
    const { deps, server, reversal } = world();
    vi.mocked(deps.cancelPayment).mockRejectedValueOnce(new Error('bridge closed'));
    vi.mocked(deps.resendLastTransaction).mockRejectedValueOnce(new Error('agent starting'));
    await reversal.refundOrder(ORDER, fullRefund);
    await reversal.autoResume();
    await reversal.autoResume();
    expect(deps.resendLastTransaction).toHaveBeenCalledTimes(1);
    await reversal.autoResume(true);
    expect(deps.resendLastTransaction).toHaveBeenCalledTimes(2);
    expect(server.finalized).toBe(1);
    expect(deps.cancelPayment).toHaveBeenCalledTimes(1);
  });

  it('resends after an unknown outcome the terminal does not show, remembering the uncertainty', async () => {
    const { deps, reversal, clock } = world();
    vi.mocked(deps.cancelPayment).mockRejectedValueOnce(new Error('bridge closed'));
    await reversal.refundOrder(ORDER, fullRefund);
    clock.now += 200_000; // past the window in which the terminal's last transaction can prove it
    const again = await reversal.refundOrder(ORDER, fullRefund);
    expect(again.success).toBe(true);
    expect(deps.cancelPayment).toHaveBeenCalledTimes(2);
    expect(deps.recordEvidence).toHaveBeenCalledWith('resend_after_uncertain', expect.anything(), ORDER);
  });

  it('keeps the job when the server cannot finalize, and the automatic resume finishes it', async () => {
    const { deps, server, reversal } = world();
    server.finalizeFails = true;
    expect(await reversal.refundOrder(ORDER, fullRefund)).toMatchObject({ success: false, error: SERVER_DELAYED_TEXT, recovery: { state: 'server_pending' } });
    server.finalizeFails = false;
    await reversal.autoResume();
    expect(deps.cancelPayment).toHaveBeenCalledTimes(1);
    expect(server.finalized).toBe(1);
    expect(await deps.outbox.listRefundJobs()).toEqual([]);
  });

  it('refuses a partial refund of a card payment and a second press while one runs', async () => {
    const { deps, reversal } = world();
    expect(await reversal.refundOrder(ORDER, { ...fullRefund, isFullSelection: false, amount: 3000 })).toEqual({ success: false, error: PARTIAL_TERMINAL_TEXT });
    const first = reversal.refundOrder(ORDER, fullRefund);
    expect(await reversal.refundOrder(ORDER, fullRefund)).toEqual({ success: false, error: IN_FLIGHT_TEXT });
    expect((await first).success).toBe(true);
    expect(deps.cancelPayment).toHaveBeenCalledTimes(1);
  });

  it('sends nothing for a job started by another staff member', async () => {
    const { deps, reversal, server } = world();
    server.finalizeFails = true;
    await reversal.refundOrder(ORDER, fullRefund);
    const other = new RefundReversal({ ...deps, context: () => ({ ...deps.context(), staffId: '5b1c0de0-0000-4000-8000-0000000000a3' }) });
    const result = await other.refundOrder(ORDER, fullRefund);
    expect(result.error).toContain('동일 직원의 PIN');
    expect(server.bodies.filter((body) => body.phase === 'finalize')).toHaveLength(1);
  });

  it('sends nothing to the server without a database session, and keeps the job to try again', async () => {
    const { deps, reversal } = world();
    vi.mocked(deps.ensureSession).mockRejectedValue(new Error('POS_AUTH_SESSION_UNAVAILABLE'));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const result = await reversal.refundOrder(ORDER, fullRefund);
    expect(result).toMatchObject({ success: false });
    expect(deps.invokeFunction).not.toHaveBeenCalled();
    expect(deps.cancelPayment).not.toHaveBeenCalled();
    expect((await deps.outbox.listRefundJobs()).map((job) => job.lastErrorCode)).toEqual(['POS_AUTH_SESSION_UNAVAILABLE']);
  });
});

describe('refund of a cash sale', () => {
  it('refunds part of a cash sale without terminal effects', async () => {
    const { deps, server, reversal } = world({ amount: 6000, method: 'cash', paid_at: '2026-12-17T00:50:00Z', card_info: null });
    const result = await reversal.refundOrder(ORDER, { ...fullRefund, isFullSelection: false, amount: 2000, items: [{ orderItemId: 'i1', menuName: '라떼', quantity: 1, amount: 2000 }] });
    expect(result.success).toBe(true);
    expect(server.bodies[0]).toMatchObject({ phase: 'prepare', amount: 2000, originPlan: [], refundReason: 'quality' });
    expect(deps.cancelPayment).not.toHaveBeenCalled();
  });

  it('cancels a regular cash receipt with the identifier typed at the terminal', async () => {
    const receipt = { approval_no: 'C-1', transaction_date: '261217', amount: 6000, purpose: '00', mode: 'regular' };
    const { deps, reversal } = world({ amount: 6000, method: 'cash', paid_at: '2026-12-17T00:50:00Z', card_info: { cash_receipt: receipt } });
    expect((await reversal.refundOrder(ORDER, { ...fullRefund, reason: 'wrong' })).success).toBe(true);
    expect(deps.requestIdentifierInput).toHaveBeenCalledWith('현금영수증 취소 원번호를 입력해 주세요 (1/1)', 60);
    expect(deps.cancelCashReceipt).toHaveBeenCalledWith(expect.objectContaining({ approvalNo: 'C-1', reason: '2', mode: 'regular' }), '01012345678');
  });
});

describe('a simple-pay sale stored without its approval number', () => {
  const terminal = {
    payment_method: 'easy', evidence_status: 'partial', transaction_id: 'T-5', transaction_date: '261217095000',
    raw_response: { SUC: '00', RQ01: 'D1', RS09: '', RS08: 'T-5', RS07: '261217095000', RQ07: '6000' },
  };
  const easyPayment = { amount: 6000, method: 'easy', paid_at: '2026-12-17T00:50:00Z', card_info: { kicc_terminal: terminal } };
  const lastPurchase = (approval: string) =>
    readPaymentResult({
      success: true, approval_no: approval, transaction_id: 'T-5', transaction_date: '261217095000',
      raw_response: { SUC: '00', RS04: '0000', RQ01: 'D1', RQ07: '6000', RS09: approval, RS08: 'T-5', RS07: '261217095000' },
    });

  it.each([
    ['as the payment dialog keeps it (raw)', { kicc_terminal: { ...terminal, raw_response: undefined, raw: terminal.raw_response } }],
    ['as older orders keep it (raw_response)', { kicc_terminal: terminal }],
  ])('takes the approval from the terminal and the server before cancelling it, the reply kept %s', async (_name, cardInfo) => {
    const { deps, reversal } = world({ ...easyPayment, card_info: cardInfo });
    vi.mocked(deps.resendLastTransaction).mockResolvedValueOnce(lastPurchase('77770000'));
    vi.mocked(deps.rpc).mockImplementation(async (name: string) =>
      name === 'pos_read_order_payment'
        ? { data: { ...easyPayment, card_info: cardInfo }, error: null }
        : { data: { ok: true, kicc_terminal: { ...terminal, approval_no: '77770000', evidence_status: 'complete' } }, error: null },
    );
    expect((await reversal.refundOrder(ORDER, fullRefund)).success).toBe(true);
    expect(deps.cancelPayment).toHaveBeenCalledWith(expect.objectContaining({ approvalNo: '77770000', paymentMethod: 'easy' }), expect.anything());
  });

  it('refuses to refund automatically when the terminal shows another transaction', async () => {
    const { deps, reversal } = world(easyPayment);
    vi.mocked(deps.resendLastTransaction).mockResolvedValueOnce(readPaymentResult({ success: true, approval_no: '1', raw_response: { RQ01: 'D4' } }));
    const result = await reversal.refundOrder(ORDER, fullRefund);
    expect(result).toMatchObject({ success: false, error: expect.stringContaining('승인번호를 확인하지 못해') });
    expect(deps.cancelPayment).not.toHaveBeenCalled();
  });
});


describe('what a reversal is asked with', () => {
  it('answers without a store before anything else, even for an order number it would have to look up', async () => {
    const { deps, reversal } = world();
    deps.context = () => ({ storeId: null, deviceOrderToken: 'dev', operatorToken: 'op', deviceId: 'pos-1', staffId: MANAGER, staffName: '이서연' });
    for (const orderId of [ORDER, '012']) {
      expect(await reversal.refundOrder(orderId, fullRefund)).toEqual({ success: false, error: '연결된 매장 ID가 없습니다' });
    }
    expect(deps.rpc).not.toHaveBeenCalled();
  });

  it.each([
    ['found on the server: refunded under its id', { id: ORDER, order_number: '012' }, true],
    ['unknown to the server', null, false],
  ])('looks an order number the queue does not hold up on the server: %s', async (_name, order, refunded) => {
    const { deps, reversal } = world();
    const rpc = deps.rpc;
    deps.rpc = vi.fn(async (name: string, args: Record<string, unknown>) => (name === 'pos_read_order' ? { data: order, error: null } : rpc(name, args)));
    const result = await reversal.refundOrder('012', fullRefund);
    expect(deps.rpc).toHaveBeenCalledWith('pos_read_order', { p_store_id: STORE, p_order_number: '012', p_device_order_token: 'dev', p_operator_token: 'op', p_device_id: 'pos-1', p_staff_id: MANAGER });
    expect(result).toMatchObject(refunded ? { success: true } : { success: false, error: 'ORDER_NOT_FOUND' });
    expect(deps.cancelPayment).toHaveBeenCalledTimes(refunded ? 1 : 0);
    if (refunded) expect(deps.cancelPayment).toHaveBeenCalledWith(expect.anything(), expect.objectContaining({ effectId: 'd4:root' }));
  });

  it('sends the cancel reason trimmed', async () => {
    const { server, reversal } = world({ amount: 6000, method: 'cash', paid_at: '2026-12-17T00:50:00Z', card_info: null });
    await reversal.cancelOrder(ORDER, { reasonCode: 'customer_request', detail: '  손님 요청  ' });
    expect(server.bodies[0]).toMatchObject({ mode: 'cancel', reason: '손님 요청', reasonDetail: '손님 요청', reasonCode: 'customer_request' });
  });

  it('logs a failed listing of the outbox at the start with its code', async () => {
    const { deps, reversal } = world();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    deps.outbox.listRefundJobs = vi.fn(async () => {
      throw new Error('REFUND_RECOVERY_WAL_CORRUPT');
    });
    await reversal.autoResume();
    await reversal.autoResume();
    expect(warn.mock.calls.filter(([text]) => text === '[POS 환불 복구] WAL 초기 점검 실패:')).toEqual([['[POS 환불 복구] WAL 초기 점검 실패:', 'REFUND_RECOVERY_WAL_CORRUPT']]);
    warn.mockRestore();
  });
});
