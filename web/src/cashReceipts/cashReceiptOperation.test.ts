import { describe, expect, it } from 'vitest';
import type { PaymentResult } from '../native/types';
import { CashReceiptOperation, IDENTIFIER_PROMPT, type CashReceiptDeps, type CashReceiptRecord, type CashReceiptRequest, type SessionFacts } from './cashReceiptOperation';
import { UNKNOWN_OUTCOME_TEXT, cancelIdentifier, cashReceiptSlip, terminalErrorCode } from './cashReceiptRules';

const approved = (fields: Partial<PaymentResult> = {}): PaymentResult => ({
  success: true,
  error_code: null,
  approval_no: '123456789',
  transaction_id: 'T-1',
  card_name: null,
  card_no: '010****5678',
  message: '현금영수증 발행 완료',
  transaction_date: '260101',
  easy_pay_brand: null,
  raw_response: { SUC: '00' },
  ...fields,
});

/** A fake world: the journal, the database (by procedure) and the terminal, with every call logged. */
function world(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}, terminal: () => Promise<PaymentResult> = async () => approved()) {
  const calls: string[] = [];
  const journal: { record: CashReceiptRecord | null; failWrites: boolean } = { record: null, failWrites: false };
  const printed: Array<Record<string, unknown>> = [];
  let ids = 0;
  const rpcDefaults: Record<string, (args: Record<string, unknown>) => unknown> = {
    pos_prepare_cash_receipt_issue: (args) => ({ success: true, status: 'prepared', amount: args.p_amount, purpose: args.p_purpose, mode: 'regular' }),
    pos_prepare_cash_receipt_cancel: () => ({ success: true, status: 'prepared', amount: 3000, purpose: '00', mode: 'regular', approvalNo: 'ORIG', transactionDate: '251231' }),
    pos_resume_cash_receipt_operation: () => ({ success: true, status: 'prepared' }),
    pos_begin_cash_receipt_dispatch: () => ({ success: true }),
    pos_finish_cash_receipt_operation: () => ({ success: true }),
  };
  const deps: CashReceiptDeps = {
    rpc: async (name, args) => {
      calls.push(`${name}${args.p_outcome ? `:${args.p_outcome}:${args.p_error_code ?? ''}` : ''}`);
      const answer = (answers[name] ?? rpcDefaults[name])!(args);
      return answer instanceof Error ? { data: null, error: { message: answer.message } } : { data: answer, error: null };
    },
    writeRecord: async (record) => {
      if (journal.failWrites) throw new Error('disk full');
      calls.push(`wal:${record.state}`);
      journal.record = record;
    },
    loadRecord: async () => journal.record,
    clearRecord: async (id) => {
      calls.push('wal:clear');
      if (journal.record?.operationId !== id) return false;
      journal.record = null;
      return true;
    },
    requestCashReceipt: async (amount, purpose) => {
      calls.push(`terminal:issue:${amount}:${purpose}`);
      return terminal();
    },
    cancelCashReceipt: async (approvalNo, date, amount, options) => {
      calls.push(`terminal:cancel:${approvalNo}:${date}:${amount}:${options.identifier}:${options.mode}`);
      return terminal();
    },
    requestIdentifierInput: async (prompt, timeout) => {
      calls.push(`pad:${prompt === IDENTIFIER_PROMPT}:${timeout}`);
      return identifier.next;
    },
    printSlip: async (data) => void printed.push(data),
    slipFor: (outcome) => ({ kind: outcome.kind, amount: outcome.amount, approval_no: outcome.result.approval_no }),
    isDesktop: () => true,
    newId: () => `00000000-0000-4000-8000-00000000000${++ids}`,
    now: () => new Date('2026-01-01T03:00:00Z'),
    log: () => {},
  };
  const identifier = { next: { success: true, identifier: '010-1234-5678', message: '' } };
  return { calls, journal, printed, deps, identifier, operation: new CashReceiptOperation(deps) };
}

const session = (staffId = 'cashier'): SessionFacts => ({
  connected: true,
  storeId: 'store-1',
  deviceOrderToken: 'token',
  deviceId: 'device',
  staffId,
  operatorToken: `op-${staffId}`,
  createManagerSession: async (id, pin) => (pin === '2468' ? { token: `op-${id}`, role: 'manager', expiresAt: '2030-01-01T00:00:00Z' } : null),
  refreshCurrentOperatorSession: () => {},
});

const request = (fields: Partial<CashReceiptRequest> = {}): CashReceiptRequest => ({
  mode: 'issue',
  selectedOrderId: 'order-1',
  selectedReceiptKey: '',
  amount: 5000,
  purpose: '00',
  cancelReason: '1',
  exceptionMode: false,
  exceptionReason: '',
  managerStaffId: '',
  managerProofRequired: false,
  actorStaffId: 'cashier',
  cancelReceipt: null,
  prepaidTransactionId: null,
  ...fields,
});

const form = (fields: Partial<CashReceiptRequest> = {}, managerPin = '') => ({ request: request(fields), managerPin, clearPin: () => {} });

const receipt = { issueOperationId: 'issue-1', sourceKey: 'op:issue-1', sourceType: 'order', approvalNo: 'ORIG', transactionDate: '251231', amount: 3000, purpose: '00', mode: 'regular' };

describe('an issue', () => {
  it('writes the record before each step, asks the terminal once, prints the slip and clears the record', async () => {
    const { calls, journal, printed, operation } = world();
    const message = await operation.submit(session(), form(), false);
    expect(message).toEqual({ type: 'success', text: '주문 발행 가능 금액 안에서 현금영수증을 발행했습니다.' });
    expect(calls).toEqual([
      'wal:preparing',
      'pos_prepare_cash_receipt_issue',
      'wal:prepared',
      'pos_begin_cash_receipt_dispatch',
      'wal:dispatching',
      'terminal:issue:5000:00',
      'pos_finish_cash_receipt_operation:succeeded:',
      'wal:clear',
    ]);
    expect(printed).toEqual([{ kind: 'approval', amount: 5000, approval_no: '123456789' }]);
    expect(journal.record).toBeNull();
    expect(operation.currentOperationId).toBeNull();
  });

  it.each([
    ['no answer from the terminal', async () => Promise.reject(new Error('agent gone')), 'ambiguous:TERMINAL_TRANSPORT_AMBIGUOUS', 'TERMINAL_TRANSPORT_AMBIGUOUS'],
    ['a failure without a raw answer', async () => approved({ success: false, raw_response: null, error_code: 'LINK' }), 'ambiguous:LINK', 'TERMINAL_RESULT_AMBIGUOUS'],
    ['a success without approval evidence', async () => approved({ approval_no: ' ' }), 'ambiguous:TERMINAL_SUCCESS_EVIDENCE_MISSING', 'TERMINAL_SUCCESS_EVIDENCE_MISSING'],
  ])('ends in manual review on %s, blocked and never resent', async (_, terminal, finish, reason) => {
    const { calls, journal, operation } = world({}, terminal);
    expect(await operation.submit(session(), form(), false)).toEqual({ type: 'error', text: UNKNOWN_OUTCOME_TEXT });
    expect(calls).toContain(`pos_finish_cash_receipt_operation:${finish}`);
    expect(journal.record).toMatchObject({ state: 'manual_review', reason });
    expect(operation.blocked).toBe(true);
    const again = await operation.submit(session(), form(), false);
    expect(again.text).toBe('단말 전송 결과가 미확정 상태라 이 작업을 자동 재시도할 수 없습니다.');
    expect(calls.filter((call) => call.startsWith('terminal:'))).toHaveLength(1);
  });

  it('clears the record when the terminal refuses and the refusal is recorded, showing its message', async () => {
    const refusal = approved({ success: false, error_code: 'E 9/1', message: '식별번호 오류', raw_response: { SUC: 'E9' } });
    const { calls, journal, operation } = world({}, async () => refusal);
    expect(await operation.submit(session(), form(), false)).toEqual({ type: 'error', text: '식별번호 오류' });
    expect(calls).toContain('pos_finish_cash_receipt_operation:rejected:E_9_1');
    expect(journal.record).toBeNull();
    expect(operation.blocked).toBe(false);
  });

  it('clears the record on a refused prepare and maps the code', async () => {
    const { journal, operation } = world({ pos_prepare_cash_receipt_issue: () => ({ success: false, error: 'CASH_RECEIPT_ELIGIBLE_BALANCE_EXCEEDED' }) });
    expect((await operation.submit(session(), form(), false)).text).toBe('주문의 미발행 가능 금액을 초과했습니다.');
    expect(journal.record).toBeNull();
    expect(operation.currentOperationId).toBeNull();
  });

  it.each([
    ['dispatching', 'SERVER_OPERATION_ALREADY_dispatching'],
    [7, 'SERVER_OPERATION_ALREADY_UNKNOWN'],
  ])('goes to manual review when the server already moved the operation on (status %j)', async (status, reason) => {
    const { journal, operation } = world({ pos_prepare_cash_receipt_issue: () => ({ success: true, status }) });
    expect((await operation.submit(session(), form(), false)).text).toBe(UNKNOWN_OUTCOME_TEXT);
    expect(journal.record).toMatchObject({ state: 'manual_review', reason });
  });

  it('never asks the terminal when the record cannot be written', async () => {
    const { calls, journal, operation } = world();
    journal.failWrites = true;
    expect((await operation.submit(session(), form(), false)).text).toBe('복구 기록을 저장하지 못해 단말 작업을 시작하지 않았습니다. (disk full)');
    expect(calls).toEqual([]);
  });

  it.each([
    [{ selectedOrderId: '' }, '완료된 현금/교환권 주문을 선택해 주세요.'],
    [{ amount: 0 }, '발행 가능 금액을 확인해 주세요.'],
    [{ exceptionMode: true, selectedOrderId: '', exceptionReason: '짧은 사유' }, '관리자 예외 사유를 10자 이상 입력해 주세요.'],
    [{ exceptionMode: true, selectedOrderId: '', exceptionReason: '행사 단체 주문 현금분' }, '점주/매니저를 선택하고 PIN을 입력해 주세요.'],
    [{ mode: 'cancel' as const, cancelReceipt: null }, '취소할 주문 연결 승인 건을 선택해 주세요.'],
  ])('refuses %o before any call', async (fields, text) => {
    const { calls, operation } = world();
    expect((await operation.submit(session(), form(fields), false)).text).toBe(text);
    expect(calls).toEqual([]);
  });

  it('proves an exception issue with the chosen manager', async () => {
    const { operation, journal, deps } = world();
    const seen: unknown[] = [];
    const rpc = deps.rpc;
    deps.rpc = (name, args) => {
      seen.push([name, args.p_staff_id, args.p_operator_token, args.p_order_id]);
      return rpc(name, args);
    };
    const fields = { exceptionMode: true, selectedOrderId: '', exceptionReason: '행사 단체 주문 현금분', managerStaffId: 'manager' };
    expect((await operation.submit(session(), form(fields, '1111'), false)).text).toBe('관리자 PIN 확인에 실패했습니다.');
    expect(await operation.submit(session(), form(fields, '2468'), false)).toEqual({ type: 'success', text: '관리자 예외 현금영수증을 발행했습니다.' });
    expect(seen[0]).toEqual(['pos_prepare_cash_receipt_issue', 'manager', 'op-manager', null]);
    expect(journal.record).toBeNull();
  });
});

describe('a cancellation', () => {
  it('asks the pad for the original identifier and sends its digits with the original approval', async () => {
    const { calls, operation } = world();
    const message = await operation.submit(session(), form({ mode: 'cancel', cancelReceipt: receipt, selectedReceiptKey: 'issue-1', amount: 3000 }), false);
    expect(message.text).toBe('선택한 주문 연결 현금영수증을 취소했습니다.');
    expect(calls).toContain('pad:true:60');
    expect(calls).toContain('terminal:cancel:ORIG:251231:3000:01012345678:regular');
  });

  it('keeps the prepared record when the identifier is masked, and sends nothing', async () => {
    const { calls, journal, identifier, operation } = world();
    identifier.next = { success: true, identifier: '010-****-5678', message: '' };
    const message = await operation.submit(session(), form({ mode: 'cancel', cancelReceipt: receipt, amount: 3000 }), false);
    expect(message.text).toContain('B2 취소에는 원 승인에 사용한 휴대폰/사업자번호가 필요합니다.');
    expect(journal.record).toMatchObject({ state: 'prepared' });
    expect(calls.some((call) => call.startsWith('pos_begin') || call.startsWith('terminal:'))).toBe(false);
  });
});

describe('recovery', () => {
  const record = (state: CashReceiptRecord['state'], fields: Partial<CashReceiptRecord> = {}): CashReceiptRecord => ({
    version: 1,
    operationId: '11111111-2222-4333-8444-555566667777',
    state,
    storeId: 'store-1',
    request: request(),
    createdAt: '2026-01-01T00:00:00Z',
    updatedAt: '2026-01-01T00:00:00Z',
    ...fields,
  });

  it('clears a dispatched record the server no longer lists, and blocks one it still lists', async () => {
    const settled = world();
    settled.journal.record = record('dispatching');
    expect(await settled.operation.recover('store-1', new Set())).toBeNull();
    expect(settled.journal.record).toBeNull();

    const open = world();
    open.journal.record = record('dispatching');
    const recovered = await open.operation.recover('store-1', new Set([record('dispatching').operationId]));
    expect(recovered?.message.text).toBe('미해결 현금영수증 작업은 단말 전송 결과를 확인해야 합니다. (66667777)');
    expect(open.operation.blocked).toBe(true);
  });

  it('restores a preparing record: the same operation id and request, only for the same staff member', async () => {
    const { calls, journal, operation } = world();
    journal.record = record('preparing', { request: request({ amount: 7000 }) });
    const recovered = await operation.recover('store-1', new Set());
    expect(recovered?.message.text).toBe('준비된 현금영수증 작업을 복구했습니다. (66667777) 내용을 확인한 뒤 처리 버튼을 눌러 주세요.');
    expect((await operation.submit(session('other'), form({ amount: 1 }), false)).text).toBe('이 작업을 준비한 동일 직원으로 다시 인증해 주세요.');
    expect(await operation.submit(session(), form({ amount: 1 }), false)).toMatchObject({ type: 'success' });
    expect(calls).toContain('pos_resume_cash_receipt_operation');
    expect(calls).toContain('terminal:issue:7000:00');
  });

  it('sends an expired prepared operation to manual review', async () => {
    const { journal, operation } = world({ pos_resume_cash_receipt_operation: () => ({ success: false, error: 'CASH_RECEIPT_RESUME_EXPIRED' }) });
    journal.record = record('prepared');
    await operation.recover('store-1', new Set([record('prepared').operationId]));
    const message = await operation.submit(session(), form(), false);
    expect(message.text).toBe('준비 후 30분이 지나 이어서 처리할 수 없습니다. 같은 건을 다시 보내지 마세요.');
    expect(journal.record).toMatchObject({ state: 'manual_review', reason: 'PREPARED_RESUME_EXPIRED' });
  });

  it('discards a preparing record on the second press only', async () => {
    const { journal, operation } = world();
    journal.record = record('preparing');
    await operation.recover('store-1', new Set());
    expect((await operation.discard()).cleared).toBe(false);
    expect(journal.record).not.toBeNull();
    expect(await operation.discard()).toEqual({ cleared: true, message: { type: 'success', text: '복구 기록을 폐기했습니다. 금액을 다시 입력해 주세요.' } });
    expect(journal.record).toBeNull();
  });

  it('nests a separate manual issue in the parked record and restores the parked one after it', async () => {
    const { journal, operation } = world();
    const parked = record('prepared');
    journal.record = parked;
    await operation.recover('store-1', new Set([parked.operationId]));
    operation.startSeparateManualIssue();
    const fields = { exceptionMode: true, selectedOrderId: '', exceptionReason: '행사 단체 주문 현금분', managerStaffId: 'manager', amount: 1000 };
    const written: CashReceiptRecord[] = [];
    const write = operation['deps'].writeRecord;
    operation['deps'].writeRecord = async (value) => {
      written.push(value);
      return write(value);
    };
    expect((await operation.submit(session(), form(fields, '2468'), false)).type).toBe('success');
    expect(written[0]).toMatchObject({ operationId: parked.operationId, independentOperation: { state: 'preparing' } });
    expect(journal.record).toMatchObject({ operationId: parked.operationId, state: 'prepared' });
    expect(journal.record?.independentOperation).toBeUndefined();
    expect(operation.currentOperationId).toBe(parked.operationId);
  });
});

describe('rules', () => {
  it.each([
    ['010-1234-5678', '01012345678'],
    ['123 45 67890', '1234567890'],
    ['010-****-5678', null],
    ['123456789', null],
  ])('reads the identifier %s as %s', (entered, digits) => expect(cancelIdentifier(entered)).toBe(digits));

  it('records the terminal code from the answer, the raw SUC or RESULT_CODE, cleaned and cut', () => {
    expect(terminalErrorCode(approved({ error_code: null, raw_response: { SUC: '9 9' } }))).toBe('9_9');
    expect(terminalErrorCode(approved({ error_code: null, raw_response: { RESULT_CODE: 'X1' } }))).toBe('X1');
    expect(terminalErrorCode(approved({ error_code: null, raw_response: null }))).toBe('TERMINAL_REJECTED');
    expect(terminalErrorCode(approved({ error_code: 'A'.repeat(80) }))).toHaveLength(64);
  });

  it('builds the slip in Korea time and leaves empty texts out', () => {
    const slip = cashReceiptSlip({
      store: { storeName: '미렐룬드', storeBizNumber: '', storeOwnerName: '김도윤', storePhone: '' },
      cashier: '박지호',
      posNo: '01',
      billNo: '000007',
      issuedAt: new Date('2026-01-01T15:04:00Z'),
      kind: 'approval',
      amount: 5000,
      purpose: '00',
      approvalNo: 'A1',
      transactionId: null,
      transactionDate: '260102',
      identifier: '010****5678',
    });
    expect(slip).toEqual({
      store_name: '미렐룬드',
      store_owner: '김도윤',
      cashier: '박지호',
      pos_no: '01',
      bill_no: '000007',
      issued_at: '2026-01-02 00:04',
      kind: 'approval',
      amount: 5000,
      purpose: '00',
      approval_no: 'A1',
      transaction_date: '260102',
      identifier: '010****5678',
    });
  });
});
