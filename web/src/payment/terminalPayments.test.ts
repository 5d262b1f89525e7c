import { isTerminalIdle } from '../native/terminalActivity';
import { installFakeBridge } from '../testkit/fakeBridge';
import { useFakeClock } from '../testkit/fakeClock';
import { TEST_STORE_ID } from '../testkit/pairing';
import { forgetOrphanApproval, ORPHAN_APPROVAL_LIFETIME_MS, readOrphanApproval } from './detachedApproval';
import { requestCardPayment, requestSimplePayment } from './terminalPayments';
import { CHECKOUT_LIMIT_MS } from './terminalCheckout';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const approved = {
  success: true,
  error_code: null,
  approval_no: '30012345',
  transaction_id: 'T250314000001',
  transaction_date: '250314100203',
  card_name: '신한카드',
  card_no: null,
  message: '결제 승인 완료',
  easy_pay_brand: null,
  raw_response: { RQ07: '4500', RS04: '0000' },
};

/** The evidence states written to local storage, oldest first. */
function evidenceStates(): string[] {
  return Object.keys(localStorage)
    .filter((key) => key.startsWith('pos_hq_payment_event:'))
    .map((key) => JSON.parse(localStorage.getItem(key)!) as { state: string; occurred_at: string; store_id: string })
    .sort((a, b) => a.occurred_at.localeCompare(b.occurred_at))
    .map((event) => event.state);
}

beforeEach(() => {
  // A paired store without a device token: evidence is kept, but no flush sends it.
  localStorage.setItem('pos_store_id', TEST_STORE_ID);
  forgetOrphanApproval();
});

describe('payment requests', () => {
  it('fail at once outside the shell, before any evidence', async () => {
    await expect(requestCardPayment({ amount: 4500, payment_method: 'credit', installment: 0 })).rejects.toBe('NOT_DESKTOP_SHELL');
    await expect(requestSimplePayment(4500, '1234567890')).rejects.toBe('NOT_DESKTOP_SHELL');
    expect(evidenceStates()).toEqual([]);
  });

  it('send the card request, count as terminal activity until the answer, and add the paired store', async () => {
    const bridge = installFakeBridge();
    const held = bridge.hold('request_payment');
    const pending = requestCardPayment({ amount: 4500, payment_method: 'credit', installment: 0 });
    expect((await held.called).args).toEqual({ request: { amount: 4500, payment_method: 'credit', installment: 0 } });
    expect(isTerminalIdle(0)).toBe(false);
    held.resolve(approved);
    const result = await pending;
    expect(result).toMatchObject({ success: true, approval_no: '30012345', checkout_store_id: TEST_STORE_ID });
    expect(result.checkout_attempt_id).toMatch(/^[0-9a-f-]{36}$/);
    expect(isTerminalIdle(0)).toBe(true);
    expect(evidenceStates()).toEqual(['requested', 'approved']);
  });

  it('sends a barcode payment with the connect identifiers only when given', async () => {
    const bridge = installFakeBridge().answer('request_simple_payment', { ...approved, raw_response: {} });
    await requestSimplePayment(4500, 'BARCODE-1', { merchantId: 'M1', terminalId: 'T1' });
    await requestSimplePayment(4500, 'BARCODE-2');
    expect(bridge.callsOf('request_simple_payment')).toEqual([
      { amount: 4500, barcodeData: 'BARCODE-1', naverpayConnect: { merchantId: 'M1', terminalId: 'T1' } },
      { amount: 4500, barcodeData: 'BARCODE-2' },
    ]);
  });
});

describe('an approval after the time-out', () => {
  async function lateApproval(send: () => Promise<unknown>, command: string, answer: Record<string, unknown>) {
    const clock = useFakeClock();
    const bridge = installFakeBridge();
    const held = bridge.hold(command);
    const result = send();
    await held.called;
    await clock.advance(CHECKOUT_LIMIT_MS);
    expect(await result).toMatchObject({ success: false, error_code: 'TERMINAL_CHECKOUT_TIMEOUT' });
    expect(isTerminalIdle(0)).toBe(true);
    return { clock, bridge, approve: async () => {
      held.resolve(answer);
      await clock.advance(0);
    } };
  }

  it.each([
    ['a card approval', 'credit', () => requestCardPayment({ amount: 4500, payment_method: 'credit', installment: 0 }), 'request_payment'],
    ['a tap approval', 'easy', () => requestCardPayment({ amount: 4500, payment_method: 'easy', installment: 0 }), 'request_payment'],
    ['a barcode approval', 'easy', () => requestSimplePayment(4500, 'BARCODE-1'), 'request_simple_payment'],
  ])('%s is cancelled exactly once at the terminal with its own identifiers', async (_, method, send, command) => {
    const { bridge, approve } = await lateApproval(send, command, approved);
    bridge.answer('cancel_payment', { ...approved, message: '결제 취소 완료' });
    await approve();
    expect(bridge.callsOf('cancel_payment')).toEqual([
      {
        approvalNo: '30012345',
        transactionId: 'T250314000001',
        transactionDate: '250314100203',
        amount: 4500,
        paymentMethod: method,
        recoveryOperationId: null,
        recoveryEffectId: null,
      },
    ]);
    expect(evidenceStates()).toEqual(['requested', 'timeout', 'late_approved', 'detached_result_auto_cancelled']);
    expect(readOrphanApproval()).toBeNull();
  });

  it.each([
    ['the cancellation is refused', { success: false, error_code: '7001', message: '취소 실패' }, 1],
    ['the cancellation fails', 'EASYCARD_BUSY', 1],
  ])('when %s the approval is kept as the orphan approval for 10 minutes', async (_, cancelAnswer, cancels) => {
    const { clock, bridge, approve } = await lateApproval(
      () => requestCardPayment({ amount: 4500, payment_method: 'credit', installment: 0 }),
      'request_payment',
      approved,
    );
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const sentAt = clock.now() - CHECKOUT_LIMIT_MS;
    if (typeof cancelAnswer === 'string') bridge.fail('cancel_payment', cancelAnswer);
    else bridge.answer('cancel_payment', cancelAnswer);
    await approve();
    expect(bridge.callsOf('cancel_payment')).toHaveLength(cancels);
    expect(evidenceStates().at(-1)).toBe('detached_result_auto_cancel_failed');
    expect(readOrphanApproval()).toMatchObject({ amount: 4500, sentAt, approvalNo: approved.approval_no });
    expect(readOrphanApproval(sentAt + ORPHAN_APPROVAL_LIFETIME_MS)).toMatchObject({ amount: 4500, sentAt, approvalNo: approved.approval_no });
    expect(readOrphanApproval(sentAt + ORPHAN_APPROVAL_LIFETIME_MS + 1)).toBeNull();
    expect(readOrphanApproval(sentAt)).toBeNull();
  });

  it('without all three identifiers nothing is sent to the terminal and the approval becomes the orphan until the next request', async () => {
    const { bridge, approve } = await lateApproval(
      () => requestCardPayment({ amount: 4500, payment_method: 'credit', installment: 0 }),
      'request_payment',
      { ...approved, transaction_id: '' },
    );
    await approve();
    expect(bridge.callsOf('cancel_payment')).toEqual([]);
    expect(evidenceStates().at(-1)).toBe('detached_result_auto_cancel_failed');
    expect(readOrphanApproval()).toMatchObject({ amount: 4500 });
    // Once another request went out, the terminal's last transaction is no longer the orphan's.
    bridge.answer('request_simple_payment', { ...approved, raw_response: {} });
    await requestSimplePayment(3000, 'BARCODE-2');
    expect(readOrphanApproval()).toBeNull();
  });

  it('a late decline cancels nothing', async () => {
    const { bridge, approve } = await lateApproval(
      () => requestCardPayment({ amount: 4500, payment_method: 'credit', installment: 0 }),
      'request_payment',
      { success: false, error_code: '8326', message: '한도초과' },
    );
    await approve();
    expect(bridge.callsOf('cancel_payment')).toEqual([]);
    expect(evidenceStates()).toEqual(['requested', 'timeout', 'late_result']);
    expect(readOrphanApproval()).toBeNull();
  });
});
