import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import type { PaymentResult } from '../native/types';
import { SIMPLE_PAY_BRANDS, ORDER_SAVE_UNCONFIRMED, PAYMENT_NOT_COMPLETED } from '../rules/simplePay';
import { PAYMENT_BARCODE_MESSAGE } from '../rules/scanner';
import { ONNURI_MESSAGE } from '../rules/terminalOutcome';
import { AMOUNT_CHANGED, AUTO_CANCELLED, commitSimplePayApproval, ONNURI_CANCELLED, type SimplePayApprovalDeps } from './simplePayApproval';
import { maskedManualCode } from './SimplePayDialog';
import { completesPartialApproval } from '../payment/lastTransaction';
import {
  DETACHED_RESULT_MESSAGE,
  NO_APPROVAL_NUMBER,
  payByTap,
  payWithScannedCode,
  SUPERSEDED_MESSAGE,
  type SimplePayRequest,
  type SimplePayTerminal,
} from './simplePayFlow';

// Terminal dates are the computer's local time: build every instant the same way.
const SENT = new Date(2026, 11, 17, 10, 30, 0).getTime();
const terminalDate = (secondsAfterSend: number) => {
  const at = new Date(SENT + secondsAfterSend * 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(at.getFullYear() % 100)}${two(at.getMonth() + 1)}${two(at.getDate())}${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`;
};

const result = (changes: Partial<PaymentResult> = {}, raw: Record<string, string> = {}): PaymentResult => ({
  success: true,
  error_code: null,
  approval_no: '50112233',
  transaction_id: 'TX-1',
  transaction_date: terminalDate(5),
  card_name: '카카오페이',
  card_no: null,
  message: '정상승인',
  easy_pay_brand: 'KAKAOPAY',
  raw_response: { SUC: '00', RS04: '0000', RQ01: 'D1', RQ07: '4500', ...raw },
  ...changes,
});
const declined = (code: string, message = '거절') =>
  result({ success: false, error_code: code, approval_no: null, transaction_id: null, transaction_date: null, message }, { SUC: '01' });

const brand = (key: string) => SIMPLE_PAY_BRANDS.find((entry) => entry.key === key)!;

function setUp({ answer, lastTransactions = [], split = false, current = () => true }: {
  answer: PaymentResult | (() => Promise<PaymentResult>);
  lastTransactions?: PaymentResult[];
  split?: boolean;
  current?: () => boolean;
}) {
  const evidence: string[] = [];
  let clock = SENT;
  const lookups = [...lastTransactions];
  const terminal: SimplePayTerminal = {
    isDesktopShell: () => true,
    preflight: vi.fn(async () => ({ needsUserAction: false, summary: '' })),
    requestSimplePayment: vi.fn(async () => (typeof answer === 'function' ? answer() : answer)),
    requestTapPayment: vi.fn(async () => (typeof answer === 'function' ? answer() : answer)),
    resendLastTransaction: vi.fn(async () => lookups.shift() ?? declined('')),
    recordEvidence: (state) => evidence.push(state),
    now: () => (clock += 1000),
    sleep: async () => undefined,
  };
  const request = (key: string): SimplePayRequest => ({
    amount: 4500,
    brand: brand(key),
    split,
    naverpay: { identifiers: null, configurationError: null },
    scanSummary: 'scan=enter,k12,t40',
    isCurrent: current,
    onBeforeDispatch: vi.fn(async () => undefined),
    onDefinitiveFailure: vi.fn(),
    onDispatchSuperseded: vi.fn(),
  });
  return { terminal, request, evidence };
}

describe('a barcode simple payment', () => {
  it.each([
    ['an approval', result(), [], 'approved', null],
    ['a time-out of the checkout', declined('TERMINAL_CHECKOUT_TIMEOUT', '결제 결과를 확인하지 못했습니다.'), [], 'blocked', '결제 결과를 확인하지 못했습니다.'],
    ['an uncertain decline the last transaction proves approved', declined('EASYCARD_TIMEOUT'), [result()], 'approved', null],
    ['an uncertain decline the last transaction does not prove', declined('EASYCARD_TIMEOUT', '응답 없음'), [result({ transaction_date: terminalDate(-600) })], 'blocked', '응답 없음'],
    ['a definitive decline', declined('8326', '한도초과'), [], 'error', '한도초과'],
    ['a success without an approval number, completed by the last transaction', result({ approval_no: '' }), [result({ approval_no: '50119999' })], 'approved', null],
    ['a success without an approval number that nothing completes', result({ approval_no: '' }), [], 'blocked', NO_APPROVAL_NUMBER],
  ])('%s', async (_, answer, lastTransactions, kind, message) => {
    const { terminal, request } = setUp({ answer, lastTransactions, split: true });
    const req = request('kakaopay');
    const outcome = await payWithScannedCode('281234567890123456', req, terminal);
    expect(outcome.kind).toBe(kind);
    if (message) expect(outcome.kind !== 'approved' && outcome.message).toBe(message);
    expect(terminal.requestSimplePayment).toHaveBeenCalledTimes(1);
    expect(req.onBeforeDispatch).toHaveBeenCalledTimes(1);
    expect(req.onDefinitiveFailure).toHaveBeenCalledTimes(kind === 'error' ? 1 : 0);
  });

  it('merges a completed approval with the identifiers of the last transaction', async () => {
    const { terminal, request } = setUp({ answer: result({ approval_no: '' }), lastTransactions: [result({ approval_no: '50119999' })] });
    const outcome = await payWithScannedCode('281234567890123456', request('kakaopay'), terminal);
    expect(outcome).toMatchObject({ kind: 'approved', result: { approval_no: '50119999', transaction_id: 'TX-1' } });
  });

  it.each([
    ['a code with "^"', 'kakaopay', '2812^4567890', PAYMENT_BARCODE_MESSAGE, 'barcode_rejected:kakaopay:len=12 chars=digit,symbol'],
    ['a KakaoPay Onnuri code', 'kakaopay', 'ONNURI12345678', ONNURI_MESSAGE, null],
  ])('refuses %s before anything is sent', async (_, key, code, message, evidenceState) => {
    const { terminal, request, evidence } = setUp({ answer: result() });
    expect(await payWithScannedCode(code, request(key), terminal)).toEqual({ kind: 'error', message });
    expect(terminal.requestSimplePayment).not.toHaveBeenCalled();
    expect(evidence).toEqual(evidenceState ? [evidenceState] : []);
  });

  it('tells a single simple pay the general text when blocked, a split line the reason', async () => {
    for (const split of [false, true]) {
      const { terminal, request } = setUp({ answer: declined('EASYCARD_HTTP_ERROR', '통신 오류'), split });
      const outcome = await payWithScannedCode('281234567890123456', request('naverpay'), terminal);
      expect(outcome).toMatchObject({ kind: 'blocked', message: '통신 오류', shown: split ? '통신 오류' : expect.stringContaining('간편결제 처리 결과를 확인하지 못했습니다') });
    }
  });

  it('keeps an answer for an ended payment as evidence only, and sends nothing for a superseded one', async () => {
    let current = true;
    const late = setUp({ answer: async () => ((current = false), result()), current: () => current });
    expect(await payWithScannedCode('281234567890123456', late.request('kakaopay'), late.terminal)).toEqual({ kind: 'error', message: DETACHED_RESULT_MESSAGE });
    expect(late.evidence).toContain('detached_result');

    const ended = setUp({ answer: result(), split: true, current: () => false });
    const req = ended.request('kakaopay');
    expect(await payWithScannedCode('281234567890123456', req, ended.terminal)).toEqual({ kind: 'error', message: SUPERSEDED_MESSAGE });
    expect(req.onDispatchSuperseded).toHaveBeenCalledTimes(1);
    expect(ended.terminal.requestSimplePayment).not.toHaveBeenCalled();
  });

  it.each([
    ['Naver Pay with connect ids sends them', 'naverpay', { identifiers: { merchantId: 'M-1', terminalId: 'T-2' }, configurationError: null }, { merchantId: 'M-1', terminalId: 'T-2' }],
    ['KakaoPay never sends them', 'kakaopay', { identifiers: { merchantId: 'M-1', terminalId: 'T-2' }, configurationError: null }, null],
    ['Naver Pay with a half-set connect is refused before sending', 'naverpay', { identifiers: null, configurationError: '네이버페이 커넥트 가맹점ID와 단말ID를 모두 설정해 주세요.' }, 'refused'],
  ] as const)('%s', async (_, key, naverpay, sent) => {
    const { terminal, request } = setUp({ answer: result() });
    const outcome = await payWithScannedCode('281234567890123456', { ...request(key), naverpay }, terminal);
    if (sent === 'refused') {
      expect(outcome).toEqual({ kind: 'error', message: naverpay.configurationError });
      expect(terminal.requestSimplePayment).not.toHaveBeenCalled();
    } else {
      expect(terminal.requestSimplePayment).toHaveBeenCalledWith(4500, '281234567890123456', sent);
    }
  });

  it('pays a tap wallet without a barcode and without the preparation', async () => {
    const { terminal, request } = setUp({ answer: result() });
    expect((await payByTap(request('applepay'), terminal)).kind).toBe('approved');
    expect(terminal.requestTapPayment).toHaveBeenCalledWith(4500);
    expect(terminal.preflight).not.toHaveBeenCalled();
  });
});

describe('completing a partial approval from the last transaction', () => {
  const partial = result({ approval_no: '' });
  it.each([
    ['the approval of this request', result(), 20, true],
    ['asked after three minutes', result(), 181, false],
    ['an approval dated before the request went out', result({ transaction_date: terminalDate(-120) }), 20, false],
    ['another transaction id', result({ transaction_id: 'TX-2' }), 20, false],
    ['another amount', result({}, { RQ07: '5000' }), 20, false],
    ['a result code that is not clear', result({}, { RS04: '8001' }), 20, false],
  ])('%s', (_, found, secondsAfter, expected) => {
    expect(completesPartialApproval(partial, found, { amount: 4500, sentAtMs: SENT, nowMs: SENT + secondsAfter * 1000 })).toBe(expected);
  });
});

describe('the approval of a single simple pay', () => {
  function deps(order: Record<string, unknown>, cancels: boolean) {
    const stranded: string[] = [];
    const fake: SimplePayApprovalDeps = {
      createOrder: vi.fn(async () => order as never),
      cardInfoOf: (approved) => ({ kicc_terminal: { approval_no: approved.approval_no } }),
      cancel: vi.fn(async () => cancels),
      recordStranded: async (_, detail) => void stranded.push(detail),
      forgetStranded: async () => undefined,
      recordEvidence: () => undefined,
      noteApproval: vi.fn(),
    };
    return { fake, stranded };
  }

  it.each([
    ['an order that was made', result(), { success: true, orderNumber: 'A-7' }, true, { kind: 'created' }, 1, 0, []],
    ['a refused order, cancelled', result(), { success: false, error: '품절' }, true, { kind: 'failed', message: `품절${AUTO_CANCELLED}`, retry: true }, 1, 1, []],
    ['a refused order, cancel unconfirmed', result(), { success: false, error: '품절' }, false, { kind: 'failed', message: PAYMENT_NOT_COMPLETED, retry: false }, 1, 1, ['ORDER_CREATE_FAILED']],
    ['an order nobody can confirm', result(), { success: false, commitAmbiguous: true }, true, { kind: 'failed', message: ORDER_SAVE_UNCONFIRMED, retry: false, ambiguous: true }, 1, 0, []],
    ['an Onnuri gift card approval', result({ card_name: '온누리상품권' }), { success: true }, true, { kind: 'failed', message: ONNURI_CANCELLED, retry: true }, 0, 1, []],
    ['an Onnuri approval the terminal did not cancel', result({ card_name: '온누리상품권' }), { success: true }, false, { kind: 'failed', message: ONNURI_MESSAGE, retry: false }, 0, 1, ['ONNURI_AUTO_CANCEL_UNCONFIRMED']],
    ['an approval without a transaction id', result({ transaction_id: '' }), { success: true }, true, { kind: 'failed', message: PAYMENT_NOT_COMPLETED, retry: false }, 0, 0, []],
  ])('%s', async (_, approval, order, cancels, expected, orders, cancelCalls, stranded) => {
    const { fake, stranded: kept } = deps(order, cancels);
    expect(await commitSimplePayApproval(approval, 4500, 4500, fake)).toMatchObject(expected);
    expect(fake.noteApproval).not.toHaveBeenCalled();
    expect(fake.createOrder).toHaveBeenCalledTimes(orders);
    expect(fake.cancel).toHaveBeenCalledTimes(cancelCalls);
    if (cancelCalls) expect(fake.cancel).toHaveBeenCalledWith(expect.objectContaining({ paymentMethod: 'easy' }));
    expect(kept).toEqual(stranded);
  });
});

describe('a simple-pay approval that is not this sale\'s to order', () => {
  it.each([
    ['not confirmed (its echoed amount differs)', result({}, { RQ07: '5000' }), 4500, 'EASY_APPROVAL_REJECTED_AT_COMMIT'],
    ['for an amount the sale no longer has', result({}, { RQ07: '4000' }), 4000, AMOUNT_CHANGED],
  ])('%s goes to the automatic recovery among the approvals seen, neither ordered nor cancelled here', async (_, approval, amount, reason) => {
    const fake: SimplePayApprovalDeps = {
      createOrder: vi.fn(async () => ({ success: true }) as never),
      cardInfoOf: () => ({}),
      cancel: vi.fn(async () => true),
      recordStranded: vi.fn(async () => undefined),
      forgetStranded: async () => undefined,
      recordEvidence: vi.fn(),
      noteApproval: vi.fn(),
    };
    expect(await commitSimplePayApproval(approval, amount, 4500, fake)).toEqual({ kind: 'recovery', reason });
    expect(fake.noteApproval).toHaveBeenCalledWith(approval, amount);
    expect(fake.recordEvidence).toHaveBeenCalledWith('approval_rejected_at_commit', approval);
    expect([fake.createOrder, fake.cancel, fake.recordStranded].map((called) => (called as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([0, 0, 0]);
  });
});

describe('the typed payment number', () => {
  it.each([
    ['', '키패드 또는 키보드로 입력하세요'],
    ['1234', '••••'],
    ['123456789012', '1234••••9012'],
    ['A'.repeat(30), 'AAAA••••••••••AAAA'],
  ])('%s shows as %s', (code, shown) => expect(maskedManualCode(code)).toBe(shown));
});

describe('the brands\' packed pictures', () => {
  it.each(SIMPLE_PAY_BRANDS.filter((brand) => brand.picture !== null).map((brand) => [brand.key, brand.picture!]))('%s has its picture %s in the package', (_key, picture) => {
    // Tests run from the interface's folder, whose public/ is packed as it is.
    const file = join(process.cwd(), 'public', picture);
    expect(existsSync(file)).toBe(true);
    if (picture.endsWith('.png')) {
      // A PNG of 241 × 100: the signature, then the header's width and height.
      const bytes = readFileSync(file);
      expect(bytes.subarray(1, 4).toString('latin1')).toBe('PNG');
      expect([bytes.readUInt32BE(16), bytes.readUInt32BE(20)]).toEqual([241, 100]);
    } else {
      expect(readFileSync(file, 'utf8')).toMatch(/^<svg [^>]*viewBox="0 0 48 48"/);
    }
  });
});
