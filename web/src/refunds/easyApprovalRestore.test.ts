import { readPaymentResult } from '../native/paymentResult';
import { lastPurchaseApproval, restorableEasyPayment, restoreEasyApproval } from './easyApprovalRestore';

const terminal = { payment_method: 'easy', evidence_status: 'partial', transaction_id: 'T-5', transaction_date: '261217095000', raw: { SUC: '00', RQ01: 'D1', RS09: '', RS08: 'T-5', RS07: '261217095000', RQ07: '6000' } };
const payment = { amount: 6000, method: 'easy', card_info: { kicc_terminal: terminal } };
const facts = { info: payment.card_info, terminal, amount: 6000, transactionId: 'T-5', transactionDate: '261217095000' };
const purchase = (raw: Record<string, string> = {}, fields: Record<string, unknown> = {}) =>
  readPaymentResult({
    success: true,
    approval_no: '7777',
    transaction_id: 'T-5',
    transaction_date: '261217095000',
    raw_response: { SUC: '00', RS04: '0000', RQ01: 'd1', RQ07: '6,000', RS09: '7777', RS08: 'T-5', RS07: '261217095000', ...raw },
    ...fields,
  });

describe('a simple-pay payment whose approval may be restored', () => {
  it.each([
    ['stored without its approval number', payment, true, facts],
    ['away from the desktop program', payment, false, null],
    ['a card payment', { ...payment, method: 'card' }, true, null],
    ['with its approval number', { ...payment, card_info: { kicc_terminal: { ...terminal, approval_no: '1' } } }, true, null],
    ['a split sale', { ...payment, card_info: { ...payment.card_info, split_payments: [{}] } }, true, null],
    ['paid online', { ...payment, pg_cno: 'P-1' }, true, null],
  ])('%s', (_name, row, desktop, expected) => {
    expect(restorableEasyPayment(row, desktop)).toEqual(expected);
  });
});

describe("the terminal's last transaction", () => {
  it.each([
    ['exactly this purchase', purchase(), '7777'],
    ['another amount', purchase({ RQ07: '6001' }), null],
    ['a cancellation', purchase({ RQ01: 'D4' }), null],
    ['another transaction', purchase({ RS08: 'T-6' }, { transaction_id: 'T-6' }), null],
    ['a reply naming another transaction than its fields', purchase({ RS08: 'T-6' }), null],
    ['a refused purchase', purchase({ RS04: '8037' }), null],
    ['a number other than the reply', purchase({ RS09: '7778' }), null],
  ])('%s', (_name, last, approval) => {
    expect(lastPurchaseApproval(last, facts)).toBe(approval);
  });
});

describe('restoring the approval', () => {
  const restored = { ...terminal, approval_no: '7777', evidence_status: 'complete' };

  it.each([
    ['the server holds it complete', { data: { ok: true, kicc_terminal: restored }, error: null }, '7777'],
    ['the server holds another number', { data: { ok: true, kicc_terminal: { ...restored, approval_no: '1' } }, error: null }, undefined],
    ['the server keeps it partial', { data: { ok: true, kicc_terminal: { ...restored, evidence_status: 'partial' } }, error: null }, undefined],
    ['the server refuses', { data: null, error: { message: 'FORBIDDEN' } }, undefined],
  ])('%s', async (_name, answer, approval) => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const server = { recoverApproval: vi.fn(async () => answer) };
    const row = await restoreEasyApproval({ isDesktopShell: () => true, resendLastTransaction: async () => purchase() }, server, 'order-1', payment);
    expect(server.recoverApproval).toHaveBeenCalledWith('order-1', { approvalNo: '7777', transactionId: 'T-5', transactionDate: '261217095000', amount: 6000 });
    expect((row.card_info as { kicc_terminal: { approval_no?: string } }).kicc_terminal.approval_no).toBe(approval);
  });

  it('leaves the payment as it was when the terminal cannot be read, and asks the server nothing', async () => {
    const server = { recoverApproval: vi.fn() };
    const row = await restoreEasyApproval({ isDesktopShell: () => true, resendLastTransaction: async () => Promise.reject(new Error('agent down')) }, server, 'order-1', payment);
    expect(row).toBe(payment);
    expect(server.recoverApproval).not.toHaveBeenCalled();
  });
});
