// One cash receipt operation at a time, as the dialog runs it: the record in
// the terminal operation journal (scope "cash-receipt") written before every
// remote step, the database's prepare, resume, dispatch and finish around the
// terminal's command, and the recovery of a record left by a crash or a lost
// answer. Anything in doubt after the terminal was asked ends in manual review
// and is never sent again from this POS.
import type { PaymentResult } from '../native/types';
import type { CashReceiptCancelOptions } from '../native/terminal';
import { isPlainObject } from '../rules/values';
import {
  UNKNOWN_OUTCOME_TEXT,
  answerCode,
  cancelIdentifier,
  cashReceiptMessage,
  shortId,
  terminalErrorCode,
} from './cashReceiptRules';

export interface ActiveReceipt {
  issueOperationId: string | null;
  sourceKey: string;
  sourceType: string;
  approvalNo: string;
  transactionDate: string;
  amount: number;
  purpose: string;
  mode: string;
}

export interface CashReceiptRequest {
  mode: 'issue' | 'cancel';
  selectedOrderId: string;
  selectedReceiptKey: string;
  amount: number;
  purpose: '00' | '01';
  cancelReason: '1' | '2' | '3';
  exceptionMode: boolean;
  exceptionReason: string;
  managerStaffId: string;
  managerProofRequired: boolean;
  actorStaffId: string;
  cancelReceipt: ActiveReceipt | null;
  prepaidTransactionId: string | null;
}

export type RecordState = 'preparing' | 'prepared' | 'dispatching' | 'manual_review';

export interface CashReceiptRecord {
  version: 1;
  operationId: string;
  state: RecordState;
  storeId: string;
  request: CashReceiptRequest;
  createdAt: string;
  updatedAt: string;
  prepared?: Record<string, unknown>;
  reason?: string;
  independentOperation?: CashReceiptRecord;
}

export interface Message {
  type: 'success' | 'error';
  text: string;
}

type RpcAnswer = { data: unknown; error: unknown };

export interface CashReceiptDeps {
  rpc(name: string, args: Record<string, unknown>): PromiseLike<RpcAnswer>;
  writeRecord(record: CashReceiptRecord): Promise<void>;
  loadRecord(): Promise<unknown>;
  clearRecord(operationId: string): Promise<boolean>;
  requestCashReceipt(amount: number, purpose: string): Promise<PaymentResult>;
  cancelCashReceipt(approvalNo: string, transactionDate: string, amount: number, options: CashReceiptCancelOptions): Promise<PaymentResult>;
  requestIdentifierInput(prompt: string, timeoutSec: number): Promise<{ success: boolean; identifier: string; message: string }>;
  printSlip(data: Record<string, unknown>): Promise<unknown>;
  /** Builds the slip for a finished operation (store details, cashier, numbers). */
  slipFor(outcome: SlipOutcome): Record<string, unknown>;
  isDesktop(): boolean;
  newId(): string;
  now(): Date;
  log(...args: unknown[]): void;
}

export interface SlipOutcome {
  kind: 'approval' | 'cancel';
  staffId: string;
  amount: number;
  purpose: string;
  result: PaymentResult;
}

/** Who may act: the logged-in session, a manager's PIN when needed, and the store's proofs. */
export interface SessionFacts {
  connected: boolean;
  storeId: string;
  deviceOrderToken: string;
  deviceId: string;
  staffId: string | null;
  operatorToken: string | null;
  createManagerSession(staffId: string, pin: string): Promise<{ token: string; role: string; expiresAt: string } | null>;
  refreshCurrentOperatorSession(staffId: string, token: string, expiresAt: string): void;
}

export interface SubmitForm {
  request: CashReceiptRequest;
  managerPin: string;
  /** Clears the PIN field as soon as it was read. */
  clearPin(): void;
}

interface Proof {
  staffId: string;
  operatorToken: string;
}

export const IDENTIFIER_PROMPT = '원 현금영수증의 휴대폰 또는 사업자번호를 다시 입력해 주세요.';
export const IDENTIFIER_TIMEOUT_SEC = 60;
export const RECORD_WRITE_FAILED = '복구 기록을 저장하지 못해 단말 작업을 시작하지 않았습니다. (';

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** A journal record as this operation writes it; anything else reads as no record. */
export function isCashReceiptRecord(value: unknown): value is CashReceiptRecord {
  return (
    isPlainObject(value) &&
    value.version === 1 &&
    typeof value.operationId === 'string' &&
    typeof value.storeId === 'string' &&
    ['preparing', 'prepared', 'dispatching', 'manual_review'].includes(value.state as string) &&
    isPlainObject(value.request)
  );
}

/** Manager proof: kept from a restored request, else for exception issues and exception receipts' cancels. */
export function needsManagerProof(request: CashReceiptRequest, restored: boolean): boolean {
  if (restored) return request.managerProofRequired;
  if (request.mode === 'issue') return request.exceptionMode;
  return request.cancelReceipt?.sourceType === 'manager_exception';
}

export class CashReceiptOperation {
  currentOperationId: string | null = null;
  live: CashReceiptRecord | null = null;
  parked: CashReceiptRecord | null = null;
  blocked = false;
  armed = false;
  busy = false;

  constructor(
    private readonly deps: CashReceiptDeps,
    private readonly changed: () => void = () => {},
  ) {}

  /** True while the current operation is a restored record (its request is fixed). */
  get restored(): boolean {
    return this.currentOperationId !== null && this.live?.operationId === this.currentOperationId;
  }

  /** Forgets everything, as the dialog does when it opens. */
  reset(): void {
    this.currentOperationId = null;
    this.live = null;
    this.parked = null;
    this.blocked = false;
    this.armed = false;
    this.busy = false;
    this.changed();
  }

  /** Forgets an operation id drawn for a new operation (form changed); a restored one stays. */
  forgetDrawnId(): void {
    if (!this.restored) this.currentOperationId = null;
  }

  private async write(record: CashReceiptRecord): Promise<void> {
    const written =
      this.parked && this.parked.operationId !== record.operationId ? { ...this.parked, independentOperation: record } : record;
    await this.deps.writeRecord(written);
    this.live = record;
  }

  private async clear(operationId: string): Promise<boolean> {
    try {
      if (this.parked && this.parked.operationId !== operationId) {
        const { independentOperation: _nested, ...parked } = this.parked;
        await this.deps.writeRecord(parked);
        this.live = null;
        return true;
      }
      const done = await this.deps.clearRecord(operationId);
      if (done) {
        this.live = null;
        if (this.parked?.operationId === operationId) this.parked = null;
      }
      return done;
    } catch (error) {
      this.deps.log('[현금영수증] 복구 기록 정리 실패:', error);
      return false;
    }
  }

  private async moveTo(state: RecordState, reason?: string): Promise<void> {
    const record: CashReceiptRecord = { ...this.live!, state, updatedAt: this.deps.now().toISOString() };
    if (reason) record.reason = reason;
    await this.write(record);
  }

  private async manualReview(reason: string): Promise<void> {
    this.blocked = true;
    await this.moveTo('manual_review', reason);
  }

  private async staffProof(session: SessionFacts, form: SubmitForm, restored: boolean): Promise<Proof | Message> {
    if (!session.connected) return { type: 'error', text: '매장 연결을 확인해 주세요.' };
    const request = form.request;
    if (!needsManagerProof(request, restored)) {
      if (!session.staffId || !session.operatorToken) return { type: 'error', text: '직원 PIN 세션이 만료되었습니다. 다시 로그인해 주세요.' };
      return { staffId: session.staffId, operatorToken: session.operatorToken };
    }
    const pin = form.managerPin;
    if (!request.managerStaffId || !/^[0-9]{4,8}$/.test(pin)) return { type: 'error', text: '점주/매니저를 선택하고 PIN을 입력해 주세요.' };
    form.clearPin();
    const created = await session.createManagerSession(request.managerStaffId, pin).catch(() => null);
    if (!created || !created.token || (created.role !== 'owner' && created.role !== 'manager')) {
      return { type: 'error', text: '관리자 PIN 확인에 실패했습니다.' };
    }
    if (request.managerStaffId === session.staffId) {
      if (!(Date.parse(created.expiresAt) > this.deps.now().getTime())) {
        return { type: 'error', text: '새 직원 인증 정보를 확인하지 못했습니다. 다시 로그인해 주세요.' };
      }
      session.refreshCurrentOperatorSession(request.managerStaffId, created.token, created.expiresAt);
    }
    return { staffId: request.managerStaffId, operatorToken: created.token };
  }

  private proofArgs(session: SessionFacts, proof: Proof) {
    return {
      p_store_id: session.storeId,
      p_device_order_token: session.deviceOrderToken,
      p_operator_token: proof.operatorToken,
      p_device_id: session.deviceId,
      p_staff_id: proof.staffId,
    };
  }

  private async finish(
    session: SessionFacts,
    proof: Proof,
    outcome: 'succeeded' | 'rejected' | 'ambiguous',
    result: PaymentResult | null,
    errorCode: string | null,
  ): Promise<boolean> {
    const prepared = this.live?.prepared ?? {};
    const fallbackDate = typeof prepared.transactionDate === 'string' && prepared.transactionDate ? prepared.transactionDate : null;
    try {
      const { data, error } = await this.deps.rpc('pos_finish_cash_receipt_operation', {
        ...this.proofArgs(session, proof),
        p_operation_id: this.live!.operationId,
        p_outcome: outcome,
        p_approval_no: result?.approval_no ?? null,
        p_transaction_id: result?.transaction_id ?? null,
        p_transaction_date: result?.transaction_date || fallbackDate,
        p_identifier_masked: null,
        p_error_code: errorCode,
      });
      return !error && isPlainObject(data) && data.success === true;
    } catch {
      return false;
    }
  }

  /** Clears the finished record; drops the current id when that worked, else blocks. */
  private async clearFinished(operationId: string): Promise<boolean> {
    const cleared = await this.clear(operationId);
    if (cleared) this.currentOperationId = null;
    else this.blocked = true;
    return cleared;
  }

  /** The submit button: runs the whole operation and answers the message to show. */
  async submit(session: SessionFacts, form: SubmitForm, prepaidCharge: boolean): Promise<Message> {
    if (this.blocked) return { type: 'error', text: '단말 전송 결과가 미확정 상태라 이 작업을 자동 재시도할 수 없습니다.' };
    if (!session.connected) return { type: 'error', text: '매장 연결을 확인해 주세요.' };
    if (!this.deps.isDesktop()) return { type: 'error', text: '현금영수증 단말이 연결된 POS 본체에서만 처리할 수 있습니다.' };
    const restored = this.restored;
    const request = restored ? this.live!.request : form.request;
    if (request.mode === 'issue' && !request.exceptionMode && !request.prepaidTransactionId && !request.selectedOrderId) {
      return { type: 'error', text: '완료된 현금/교환권 주문을 선택해 주세요.' };
    }
    if (request.mode === 'cancel' && (!request.selectedOrderId || !request.cancelReceipt)) {
      return { type: 'error', text: '취소할 주문 연결 승인 건을 선택해 주세요.' };
    }
    if (!(request.amount > 0)) return { type: 'error', text: '발행 가능 금액을 확인해 주세요.' };
    if (request.mode === 'issue' && request.exceptionMode && request.exceptionReason.trim().length < 10) {
      return { type: 'error', text: '관리자 예외 사유를 10자 이상 입력해 주세요.' };
    }
    this.busy = true;
    this.changed();
    try {
      return await this.run(session, { ...form, request }, restored, prepaidCharge);
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  private async run(session: SessionFacts, form: SubmitForm, restored: boolean, prepaidCharge: boolean): Promise<Message> {
    const proofOrMessage = await this.staffProof(session, form, restored);
    if ('text' in proofOrMessage) return proofOrMessage;
    const proof = proofOrMessage;
    const request: CashReceiptRequest = restored
      ? form.request
      : { ...form.request, managerProofRequired: needsManagerProof(form.request, false), actorStaffId: proof.staffId };
    if (restored && request.actorStaffId !== proof.staffId) {
      return { type: 'error', text: '이 작업을 준비한 동일 직원으로 다시 인증해 주세요.' };
    }

    const operationId = this.currentOperationId ?? this.deps.newId();
    this.currentOperationId = operationId;
    const now = this.deps.now().toISOString();
    const earlier = this.live?.operationId === operationId ? this.live : null;
    const record: CashReceiptRecord = {
      version: 1,
      operationId,
      state: 'preparing',
      storeId: session.storeId,
      request,
      createdAt: earlier?.createdAt ?? now,
      updatedAt: now,
    };
    if (earlier?.prepared) record.prepared = earlier.prepared;
    try {
      await this.write(record);
    } catch (error) {
      return { type: 'error', text: `${RECORD_WRITE_FAILED}${errorMessage(error)})` };
    }

    try {
      return await this.afterRecord(session, proof, request, restored, prepaidCharge);
    } catch (error) {
      this.deps.log('[현금영수증] 처리 실패:', error);
      const state = this.live?.state;
      if (state === 'dispatching' || state === 'manual_review') {
        this.blocked = true;
        return { type: 'error', text: UNKNOWN_OUTCOME_TEXT };
      }
      return { type: 'error', text: `복구 기록 갱신에 실패해 단말 요청을 시작하지 않았습니다. 다시 시도해 주세요. (${errorMessage(error)})` };
    }
  }

  private async afterRecord(
    session: SessionFacts,
    proof: Proof,
    request: CashReceiptRequest,
    restored: boolean,
    prepaidCharge: boolean,
  ): Promise<Message> {
    const deps = this.deps;
    const operationId = this.live!.operationId;
    const proofs = this.proofArgs(session, proof);

    // Prepare: the database reserves the amount.
    const prepareAnswer =
      request.mode === 'issue'
        ? await deps.rpc('pos_prepare_cash_receipt_issue', {
            ...proofs,
            p_operation_id: operationId,
            p_order_id: request.exceptionMode || request.prepaidTransactionId ? null : request.selectedOrderId || null,
            p_amount: request.amount,
            p_purpose: request.purpose,
            p_exception_reason: request.exceptionMode ? request.exceptionReason.trim() : null,
            ...(request.prepaidTransactionId ? { p_store_prepaid_transaction_id: request.prepaidTransactionId } : {}),
          })
        : await deps.rpc('pos_prepare_cash_receipt_cancel', {
            ...proofs,
            p_operation_id: operationId,
            p_order_id: request.selectedOrderId === '__manager_exception__' ? null : request.selectedOrderId,
            p_issue_operation_id: request.cancelReceipt?.issueOperationId ?? null,
            p_source_key: request.cancelReceipt?.sourceKey ?? null,
            p_cancel_reason: request.cancelReason,
          });
    const prepared = isPlainObject(prepareAnswer.data) ? prepareAnswer.data : null;
    if (!prepareAnswer.error && prepared?.success === true && prepared.status !== 'prepared') {
      // The server's own status word, as it gave it (bounded), so the record names exactly what the server said.
      await this.manualReview(`SERVER_OPERATION_ALREADY_${typeof prepared.status === 'string' && prepared.status ? prepared.status.slice(0, 64) : 'UNKNOWN'}`);
      return { type: 'error', text: UNKNOWN_OUTCOME_TEXT };
    }
    if (prepareAnswer.error || prepared?.success !== true) {
      if (await this.clear(operationId)) this.currentOperationId = null;
      return { type: 'error', text: cashReceiptMessage(answerCode(prepareAnswer.data, prepareAnswer.error), '서버 발행 한도 확인에 실패했습니다.') };
    }
    await this.write({
      ...this.live!,
      state: 'prepared',
      prepared: { ...(this.live!.prepared ?? {}), ...prepared },
      updatedAt: deps.now().toISOString(),
    });

    if (restored) {
      const resume = await deps.rpc('pos_resume_cash_receipt_operation', { ...proofs, p_operation_id: operationId });
      const answer = isPlainObject(resume.data) ? resume.data : null;
      if (resume.error || answer?.success !== true || answer.status !== 'prepared') {
        const code = answerCode(resume.data, resume.error);
        if (code === 'CASH_RECEIPT_RESUME_EXPIRED') {
          await this.manualReview('PREPARED_RESUME_EXPIRED');
        } else if (await this.finish(session, proof, 'rejected', null, 'CLIENT_RESUME_PROOF_FAILED')) {
          await this.clearFinished(operationId);
        }
        return {
          type: 'error',
          text: cashReceiptMessage(code, `준비된 작업의 직원/단말 증명을 갱신하지 못했습니다. (${shortId(operationId)})`),
        };
      }
    }

    const preparedFields = this.live!.prepared ?? {};
    const preparedText = (key: string) => (typeof preparedFields[key] === 'string' ? (preparedFields[key] as string) : '');
    const amount = typeof preparedFields.amount === 'number' ? preparedFields.amount : request.amount;
    const purpose = preparedText('purpose') || request.purpose;
    const receiptMode = preparedText('mode') || request.cancelReceipt?.mode || 'regular';

    let identifier = '';
    if (request.mode === 'cancel' && receiptMode !== 'voluntary') {
      let entered: { success: boolean; identifier: string; message: string };
      try {
        entered = await deps.requestIdentifierInput(IDENTIFIER_PROMPT, IDENTIFIER_TIMEOUT_SEC);
      } catch (error) {
        return {
          type: 'error',
          text: `식별번호 입력이 중단되었습니다. 준비된 작업은 안전하게 다시 진행할 수 있습니다. (${errorMessage(error)})`,
        };
      }
      const digits = entered.success ? cancelIdentifier(entered.identifier ?? '') : null;
      if (!digits) {
        return {
          type: 'error',
          text: 'B2 취소에는 원 승인에 사용한 휴대폰/사업자번호가 필요합니다. 마스킹된 값은 사용할 수 없으므로 단말기에 다시 입력해 주세요.',
        };
      }
      identifier = digits;
    }

    const begin = await deps.rpc('pos_begin_cash_receipt_dispatch', { ...proofs, p_operation_id: operationId });
    if (begin.error || !isPlainObject(begin.data) || begin.data.success !== true) {
      const code = answerCode(begin.data, begin.error);
      await this.manualReview(`BEGIN_DISPATCH_FAILED:${code || 'unknown'}`);
      return { type: 'error', text: cashReceiptMessage(code, `단말 전송 준비에 실패했습니다. (${shortId(operationId)})`) };
    }

    try {
      await this.moveTo('dispatching');
    } catch (error) {
      const finished = await this.finish(session, proof, 'rejected', null, 'CLIENT_WAL_DISPATCH_WRITE_FAILED');
      if (!(finished && (await this.clearFinished(operationId)))) this.blocked = true;
      return { type: 'error', text: `복구 기록을 저장하지 못해 단말 요청을 전송하지 않았습니다. (${errorMessage(error)})` };
    }

    let result: PaymentResult;
    try {
      result =
        request.mode === 'issue'
          ? await deps.requestCashReceipt(amount, purpose)
          : await deps.cancelCashReceipt(preparedText('approvalNo'), preparedText('transactionDate'), amount, {
              reason: request.cancelReason,
              purpose,
              identifier,
              mode: receiptMode === 'voluntary' ? 'voluntary' : 'regular',
            });
    } catch (error) {
      deps.log('[현금영수증] 단말 요청 실패:', error);
      await this.finish(session, proof, 'ambiguous', null, 'TERMINAL_TRANSPORT_AMBIGUOUS');
      await this.manualReview('TERMINAL_TRANSPORT_AMBIGUOUS');
      return { type: 'error', text: UNKNOWN_OUTCOME_TEXT };
    }

    if (!result.success) {
      const refused = result.raw_response !== null;
      const finished = await this.finish(session, proof, refused ? 'rejected' : 'ambiguous', result, terminalErrorCode(result));
      if (refused && finished) {
        await this.clearFinished(operationId);
        return { type: 'error', text: result.message || '단말이 현금영수증 요청을 거절했습니다.' };
      }
      await this.manualReview(refused ? 'REJECTION_FINALIZE_FAILED' : 'TERMINAL_RESULT_AMBIGUOUS');
      return { type: 'error', text: refused ? result.message || '단말이 현금영수증 요청을 거절했습니다.' : UNKNOWN_OUTCOME_TEXT };
    }

    if (!result.approval_no?.trim() || !result.transaction_date?.trim()) {
      await this.finish(session, proof, 'ambiguous', result, 'TERMINAL_SUCCESS_EVIDENCE_MISSING');
      await this.manualReview('TERMINAL_SUCCESS_EVIDENCE_MISSING');
      return { type: 'error', text: UNKNOWN_OUTCOME_TEXT };
    }

    if (!(await this.finish(session, proof, 'succeeded', result, null))) {
      await this.manualReview('SUCCESS_FINALIZE_FAILED');
      return { type: 'error', text: UNKNOWN_OUTCOME_TEXT };
    }

    try {
      await deps.printSlip(
        deps.slipFor({ kind: request.mode === 'issue' ? 'approval' : 'cancel', staffId: proof.staffId, amount, purpose, result }),
      );
    } catch (error) {
      deps.log('[현금영수증] 전표 인쇄 실패:', error);
    }

    if (!(await this.clear(operationId))) {
      this.blocked = true;
      deps.log('[현금영수증] 완료 후 로컬 기록 정리 실패');
      return { type: 'success', text: '현금영수증 처리가 완료되었습니다.' };
    }
    if (this.parked) {
      this.restore(this.parked);
    } else {
      this.currentOperationId = null;
    }
    const text =
      request.mode === 'cancel'
        ? '선택한 주문 연결 현금영수증을 취소했습니다.'
        : request.exceptionMode
          ? '관리자 예외 현금영수증을 발행했습니다.'
          : prepaidCharge && request.prepaidTransactionId
            ? '선결제 현금충전 건의 현금영수증을 발행했습니다.'
            : '주문 발행 가능 금액 안에서 현금영수증을 발행했습니다.';
    return { type: 'success', text };
  }

  /** Makes the record the current operation; answers the text to show (the form is filled by the caller). */
  restore(record: CashReceiptRecord, storeId?: string): Message {
    this.parked = this.parked?.operationId === record.operationId ? null : this.parked;
    this.live = record;
    this.currentOperationId = record.operationId;
    this.armed = false;
    const otherStore = storeId !== undefined && record.storeId !== storeId;
    if (otherStore || record.state === 'dispatching' || record.state === 'manual_review') {
      this.blocked = true;
      this.changed();
      return { type: 'error', text: `미해결 현금영수증 작업은 단말 전송 결과를 확인해야 합니다. (${shortId(record.operationId)})` };
    }
    this.changed();
    return { type: 'success', text: `준비된 현금영수증 작업을 복구했습니다. (${shortId(record.operationId)}) 내용을 확인한 뒤 처리 버튼을 눌러 주세요.` };
  }

  /**
   * The recovery when the dialog opens, after the case list: a record the
   * server no longer lists as open is cleared; any other is restored (its
   * nested operation first, the outer one parked). Answers the restored
   * request and the text, or null when nothing was restored.
   */
  async recover(
    storeId: string,
    unresolved: ReadonlySet<string> | null,
  ): Promise<{ request: CashReceiptRequest | null; message: Message } | null> {
    let loaded: unknown;
    try {
      loaded = await this.deps.loadRecord();
    } catch (error) {
      this.blocked = true;
      this.changed();
      return { request: null, message: { type: 'error', text: `현금영수증 복구 기록을 읽지 못했습니다. (${errorMessage(error)})` } };
    }
    if (loaded === null || loaded === undefined) return null;
    if (!isCashReceiptRecord(loaded)) {
      this.blocked = true;
      this.changed();
      return { request: null, message: { type: 'error', text: '현금영수증 복구 기록을 읽지 못했습니다. (TERMINAL_WAL_CORRUPT)' } };
    }
    const settled = (record: CashReceiptRecord) =>
      unresolved !== null &&
      record.storeId === storeId &&
      record.state !== 'preparing' &&
      !unresolved.has(record.operationId);
    const nested = loaded.independentOperation && isCashReceiptRecord(loaded.independentOperation) ? loaded.independentOperation : null;
    if (settled(loaded) && (!nested || settled(nested))) {
      try {
        if (await this.deps.clearRecord(loaded.operationId)) return null;
      } catch (error) {
        this.deps.log('[현금영수증] 복구 기록 정리 실패:', error);
      }
    }
    if (nested) {
      this.parked = loaded;
      const message = this.restore(nested, storeId);
      return { request: nested.request, message };
    }
    return { request: loaded.request, message: this.restore(loaded, storeId) };
  }

  /** "복구 기록 폐기": two presses clear a record that never reached the terminal. */
  async discard(): Promise<{ message: Message; cleared: boolean }> {
    const record = this.live;
    if (!record || !this.restored) return { message: { type: 'error', text: '기록을 지우지 못했습니다. 잠시 후 다시 시도해 주세요.' }, cleared: false };
    if (record.state !== 'preparing') {
      this.armed = false;
      this.changed();
      return { message: { type: 'error', text: '이미 단말로 보낸 작업이라 지울 수 없습니다. 같은 건을 다시 보내지 마세요.' }, cleared: false };
    }
    if (!this.armed) {
      this.armed = true;
      this.changed();
      return {
        message: {
          type: 'error',
          text: `이 복구 기록을 폐기하면 입력값이 초기화됩니다. 단말로 전송된 적이 없는 작업이라 발행/취소에는 영향이 없습니다. 폐기하려면 한 번 더 눌러 주세요. (${shortId(record.operationId)})`,
        },
        cleared: false,
      };
    }
    const cleared = await this.clear(record.operationId);
    if (!cleared) {
      this.changed();
      return { message: { type: 'error', text: '기록을 지우지 못했습니다. 잠시 후 다시 시도해 주세요.' }, cleared: false };
    }
    this.currentOperationId = null;
    this.blocked = false;
    this.armed = false;
    this.changed();
    return { message: { type: 'success', text: '복구 기록을 폐기했습니다. 금액을 다시 입력해 주세요.' }, cleared: true };
  }

  /** "별도 수기 발행": parks the restored record and draws a new operation id for an exception issue. */
  startSeparateManualIssue(): void {
    if (!this.restored || !this.live) return;
    this.parked = this.live;
    this.currentOperationId = this.deps.newId();
    this.blocked = false;
    this.armed = false;
    this.changed();
  }

  /** Unticking the exception box: the parked record (or a live one not current) becomes current again. */
  restoreParked(storeId: string): { request: CashReceiptRequest; message: Message } | null {
    const record = this.parked ?? (this.live && this.live.operationId !== this.currentOperationId ? this.live : null);
    if (!record) return null;
    this.parked = null;
    return { request: record.request, message: this.restore(record, storeId) };
  }
}
