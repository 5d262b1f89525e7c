import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  beginPrepaidChargeWal,
  clearPrepaidChargeWal,
  loadPrepaidChargeWal,
  updatePrepaidChargeWal,
} from '../journals/prepaidChargeJournal';
import type { PaymentResult } from '../native/types';
import { installFakeTerminalJournal, type FakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import { removeBridge } from '../testkit/fakeBridge';
import {
  chargeAmountOf,
  chargeReceipt,
  isAmbiguousTerminalFailure,
  isRecoveredChargeApproval,
  maskCustomerNumber,
  maskReceiptPhone,
  terminalDateMs,
} from './chargeRules';
import { runPrepaidCharge, UNCONFIRMED_APPROVAL_TEXT, type ChargeDeps, type ChargeInput } from './prepaidCharge';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const NOW = Date.parse('2026-12-17T03:00:00Z'); // 12:00 in Korea
const TERMINAL_NOW = '261217120000';

const approval = (amount: number, extra: Partial<PaymentResult> = {}): PaymentResult => ({
  success: true,
  error_code: null,
  approval_no: '30001234',
  transaction_id: 'T-1',
  card_name: '시범카드',
  card_no: '5461-****-****-1234',
  message: '정상승인',
  transaction_date: TERMINAL_NOW,
  easy_pay_brand: null,
  raw_response: { RQ01: 'D1', RQ07: String(amount).padStart(8, '0'), RS11: '시범매입' },
  ...extra,
});
const failure = (error_code: string | null, message = '거절'): PaymentResult => ({
  ...approval(0),
  success: false,
  error_code,
  message,
  approval_no: null,
  transaction_id: null,
  transaction_date: null,
  raw_response: null,
});

describe('charge rules', () => {
  it.each([
    ['', 0, '충전 금액(원)을 입력하세요'],
    ['500,001', 0, '1회 최대 충전 금액은 500,000원입니다.'],
    ['20000', 990_000, '최대 보유 잔액은 1,000,000원입니다.'],
    ['10,000', 990_000, 10_000],
    ['500000', 0, 500_000],
  ])('amount %j with balance %i', (field, balance, expected) => {
    const result = chargeAmountOf(field, balance);
    expect('amount' in result ? result.amount : result.refusal).toBe(expected);
  });

  it.each([
    [null, true],
    ['', true],
    ['EASYCARD_TIMEOUT', true],
    ['easycard_http_status', true],
    ['EASYCARD_CARD_DECLINED', true],
    ['TERMINAL_CHECKOUT_TIMEOUT', true],
    ['EASYCARD_NOT_RUNNING', false],
    ['0051', false],
  ])('terminal failure %j is ambiguous: %s', (code, ambiguous) => {
    expect(isAmbiguousTerminalFailure(code)).toBe(ambiguous);
  });

  it.each([
    ['same amount, in the window', approval(10_000), true],
    ['another amount', approval(12_000), false],
    ['a cancellation record', approval(10_000, { raw_response: { RQ01: 'D4', RQ07: '10000' } }), false],
    ['without transaction id', approval(10_000, { transaction_id: '' }), false],
    ['dated before the request', approval(10_000, { transaction_date: '261217115950' }), false],
    ['dated 4 s before the request', approval(10_000, { transaction_date: '261217115956' }), true],
  ])('recovered approval: %s', (_case, result, accepted) => {
    expect(isRecoveredChargeApproval(result, 10_000, NOW, NOW + 2_000)).toBe(accepted);
  });

  it('reads terminal dates as Korea time', () => {
    expect(terminalDateMs('261217120000')).toBe(NOW);
    expect(terminalDateMs('261332120000')).toBeNull();
  });

  it.each([
    [null, '-'],
    ['123', '123'],
    ['7001', '7001'],
    ['20240815', '****0815'],
  ])('customer number %j prints as %s', (number, masked) => expect(maskCustomerNumber(number)).toBe(masked));

  it.each([
    ['01012345678', '010-****-5678'],
    ['0212345678', '02-****-5678'],
    ['021234567', '02-***-4567'],
    ['0311234567', '031-***-4567'],
    ['12345', '****-2345'],
    ['12', null],
  ])('phone %s prints as %s', (phone, masked) => expect(maskReceiptPhone(phone)).toBe(masked));

  it('builds the card charge receipt with VAT and the balance lines', () => {
    const receipt = chargeReceipt({
      method: 'card',
      amount: 30_000,
      balanceBefore: 80_000,
      newBalance: 110_000,
      countsAsSales: true,
      customer: { name: '한결물산', phone: '', customerNumber: '20240815', prepaidCustomer: true },
      store: { storeName: '', storeAddress: '서울', storePhone: '', storeBizNumber: '', storeOwnerName: '', storeWifiSsid: '', storeWifiPassword: '' },
      cashier: '이서연',
      billNo: '000007',
      posNo: '01',
      card: { cardNo: '5461-****', cardName: '시범카드', acquirer: '시범매입', approvalNo: '30001234' },
    });
    expect(receipt).toMatchObject({
      order_number: '충전-000007',
      total: 30_000,
      vat: 2_727,
      vat_taxable: 27_273,
      payment_method: '신용카드',
      receipt_kind: 'prepaid_charge',
      store_name: 'Mirelund Coffee',
      store_address: '서울',
      card_slip: { acquirer: '시범매입', approval_no: '30001234', installment: '일시불', message: 'KICC전송' },
      payment_details: [
        '─ 매장 선결제 잔액 ─',
        '충전 전 잔액   80,000원',
        '이번 충전액   +30,000원',
        '충전 후 잔액   110,000원',
        '선결제 고객   한결물산 (고객번호 ****0815)',
      ],
    });
    expect(receipt).not.toHaveProperty('store_phone');
  });
});

describe('a charge at the counter', () => {
  let journal: FakeTerminalJournal;
  let calls: string[];
  let deps: ChargeDeps;
  let chargeAnswer: { data: unknown; error: unknown };

  const input = (method: 'cash' | 'card', amountField = '10000', balance = 0): ChargeInput => ({
    method,
    amountField,
    printReceipt: true,
    name: ' 한결물산 ',
    storeId: STORE,
    balance,
    customer: { id: 'u-1', name: '한결물산', phone: '', customerNumber: '7001', prepaidCustomer: true },
  });

  beforeEach(() => {
    journal = installFakeTerminalJournal();
    calls = [];
    chargeAnswer = { data: { success: true, new_balance: 10_000, charge_counts_as_sales: true, transaction_id: 'tx-1' }, error: null };
    deps = {
      isDesktop: () => true,
      journal: {
        load: loadPrepaidChargeWal,
        begin: beginPrepaidChargeWal,
        update: updatePrepaidChargeWal,
        clear: clearPrepaidChargeWal,
      },
      preflight: async () => ({ needsUserAction: false, summary: '' }),
      requestCardPayment: vi.fn(async (amount: number) => {
        calls.push('pay');
        return approval(amount);
      }),
      resendLastTransaction: vi.fn(async () => {
        calls.push('resend');
        return failure('NONE');
      }),
      cancelCard: vi.fn(async () => {
        calls.push('cancel');
        return approval(0, { approval_no: 'C-1' });
      }),
      deliverEvidence: vi.fn(async () => {
        calls.push('evidence');
      }),
      charge: vi.fn(async (procedure: string) => {
        calls.push(procedure);
        return chargeAnswer;
      }),
      printReceipt: vi.fn(async () => true),
      lookupAgain: vi.fn(async () => undefined),
      invalidateAccount: vi.fn(),
      sleep: async () => undefined,
      now: () => NOW,
      newRequestId: () => 'req-1',
    };
  });
  afterEach(() => removeBridge());

  it('refuses 500,001 won and a balance over the limit before any terminal call', async () => {
    expect(await runPrepaidCharge(deps, input('card', '500001'))).toMatchObject({ message: '1회 최대 충전 금액은 500,000원입니다.' });
    expect(await runPrepaidCharge(deps, input('card', '20000', 990_000))).toMatchObject({ message: '최대 보유 잔액은 1,000,000원입니다.' });
    expect(calls).toEqual([]);
  });

  it('charges by card: approval journaled, the charge sent with the card evidence, the record cleared and the receipt printed', async () => {
    const outcome = await runPrepaidCharge(deps, input('card'));
    expect(outcome).toEqual({ message: null, done: true });
    // The approval's evidence reaches headquarters before the charge that stands on it.
    expect(calls).toEqual(['pay', 'evidence', 'pos_charge_store_prepaid_customer']);
    expect(deps.deliverEvidence).toHaveBeenCalledWith(expect.objectContaining({ approval_no: '30001234' }), 10_000, false);
    expect(deps.charge).toHaveBeenCalledWith('pos_charge_store_prepaid_customer', expect.objectContaining({
      p_user_id: 'u-1', p_amount: 10_000, p_method: 'card', p_name: '한결물산', p_approval_no: '30001234',
      p_card_no: '5461-****-****-1234', p_card_name: '시범카드', p_acquirer: '시범매입',
    }));
    expect(journal.read('prepaid-charge')).toBeNull();
    await vi.waitFor(() => expect(deps.printReceipt).toHaveBeenCalledWith(expect.objectContaining({ method: 'card', newBalance: 10_000 })));
  });

  it('opens the cash receipt for a cash charge that counts as sales', async () => {
    expect(await runPrepaidCharge(deps, input('cash'))).toEqual({
      message: null,
      done: true,
      cashReceipt: { transactionId: 'tx-1', amount: 10_000, label: '한결물산 (고객번호 7001)' },
    });
    expect(deps.charge).toHaveBeenCalledWith('pos_charge_store_prepaid_customer', expect.objectContaining({ p_method: 'cash', p_approval_no: null, p_request_id: 'req-1' }));
  });

  it('clears the record of a definite refusal and shows the terminal message', async () => {
    deps.requestCardPayment = async () => failure('EASYCARD_NOT_RUNNING', '단말기 프로그램이 실행 중이 아닙니다.');
    expect(await runPrepaidCharge(deps, input('card'))).toMatchObject({ message: '단말기 프로그램이 실행 중이 아닙니다.', done: false });
    expect(journal.read('prepaid-charge')).toBeNull();
  });

  it('continues with the approval found after a time-out, and reviews one of another amount', async () => {
    deps.requestCardPayment = async () => failure('TERMINAL_CHECKOUT_TIMEOUT', '시간 초과');
    deps.resendLastTransaction = async () => approval(10_000);
    expect(await runPrepaidCharge(deps, input('card'))).toMatchObject({ done: true });
    expect(deps.deliverEvidence).toHaveBeenCalledWith(expect.objectContaining({ approval_no: '30001234' }), 10_000, true);

    deps.resendLastTransaction = async () => approval(12_000);
    expect(await runPrepaidCharge(deps, input('card'))).toMatchObject({ message: UNCONFIRMED_APPROVAL_TEXT, done: false });
    expect(journal.read('prepaid-charge')).toMatchObject({ state: 'manual_review', reason: '시간 초과' });
  });

  it('refuses a second card charge while a record waits for review', async () => {
    deps.requestCardPayment = async () => failure(null, '');
    await runPrepaidCharge(deps, input('card', '7000'));
    calls = [];
    expect(await runPrepaidCharge(deps, input('card'))).toMatchObject({
      message: '이 POS에 확인이 필요한 선결제 카드 충전 7,000원 기록이 남아 있습니다. 새 카드 충전을 진행하지 말고 점장에게 확인해주세요.',
    });
    expect(calls).toEqual([]);
  });

  it('cancels the card when the procedure refused the charge, and clears the record', async () => {
    chargeAnswer = { data: { success: false, error: 'BALANCE_LIMIT_EXCEEDED', message: '최대 보유 잔액은 1,000,000원입니다.' }, error: null };
    expect(await runPrepaidCharge(deps, input('card'))).toMatchObject({
      message: '충전이 실패해 카드 결제는 자동 취소되었습니다. (최대 보유 잔액은 1,000,000원입니다.)',
    });
    expect(deps.cancelCard).toHaveBeenCalledWith(expect.objectContaining({ approval_no: '30001234', transaction_id: 'T-1' }), 10_000);
    expect(journal.read('prepaid-charge')).toBeNull();
  });

  it.each([
    ['a lost answer', async () => ({ data: null, error: { message: 'TypeError: Failed to fetch', code: '' } })],
    ['a thrown call', async () => Promise.reject(new Error('timeout'))],
    // A raised database error is no proof that nothing was stored: a copy of a stored charge may collide with it.
    ['a unique violation', async () => ({ data: null, error: { code: '23505', message: 'duplicate key value violates unique constraint' } })],
    ['a refused credential', async () => ({ data: null, error: { code: '42501', message: 'INVALID_OPERATOR_SESSION' } })],
  ])('keeps the approval for review after %s: the balance may have been credited', async (_case, answer) => {
    deps.charge = vi.fn(answer);
    const outcome = await runPrepaidCharge(deps, input('card'));
    expect(outcome.message).toContain('승인번호 30001234');
    expect(deps.cancelCard).not.toHaveBeenCalled();
    expect(journal.read('prepaid-charge')).toMatchObject({ state: 'manual_review', approval: { approval_no: '30001234' } });
  });

  it('drops the customer when the procedure reports the account gone', async () => {
    chargeAnswer = { data: { success: false, error: 'STORE_PREPAID_CUSTOMER_NOT_FOUND' }, error: null };
    await runPrepaidCharge(deps, input('cash'));
    expect(deps.invalidateAccount).toHaveBeenCalled();
  });
});
