// Reversal of a paid order: the refund service prepares it, the terminal
// cancels each approval and cash receipt once, and the service finalizes it.
// Every step is written to the refund outbox before it is taken, so a refund
// interrupted anywhere is resumed by the next press (terminal steps) or by the
// automatic resume (the server step only).
import type { IdentifierInputResult, PaymentResult } from '../native/types';
import { readPaymentResult } from '../native/paymentResult';
import { isUuid } from '../rules/ids';
import { isPlainObject } from '../rules/values';
import {
  alreadyReversedCode,
  ambiguityIsPreDispatch,
  cashReceiptIdentifierDigits,
  classifyPrepareFailure,
  classifyServerFailure,
  classifyTerminalFailure,
  GENERIC_REFUND_FAILURE,
  ALREADY_REFUNDED_TEXT,
  isEdgeTransportError,
  isEffectUncertain,
  isResendRejectedAfterUncertain,
  jobNeedsResume,
  prepareResendAfterUncertain,
  recoverD4Evidence,
  RESEND_REJECTED_AFTER_UNCERTAIN,
  serverFailureMessage,
} from './outcomeRules';
import {
  applyPrepareExclusions,
  isRefundJobDiscardable,
  refundAlertRows,
  refundEffectSummaries,
  refundRequestFingerprint,
  resolvedRefundOperations,
  type RefundEffect,
  type RefundJob,
  type RefundOutbox,
} from './outbox';
import { reconcileRefundNotice, type RefundRecoveryNotice } from './notices';
import { cardEvidence, digitsOf, isPartialEasyEvidence, planReversal } from './reversalPlan';

export const REFUND_REASON_LABELS: Record<string, string> = { damage: '파손', quality: '품질불만', wrong: '오주문', etc: '기타' };
export const SERVER_DELAYED_TEXT = '단말 취소는 완료됐고 서버 반영이 지연되고 있습니다. 잠시 후 다시 눌러 주세요.';
export const IN_FLIGHT_TEXT = '다른 환불/취소가 처리 중입니다. 잠시 후 다시 시도해 주세요.';
export const NO_STORE_TEXT = '연결된 매장 ID가 없습니다';
const OTHER_STAFF_TEXT = '이 환불을 시작한 동일 직원의 PIN으로 다시 로그인한 뒤 시도해 주세요. 단말 취소는 실행하지 않았습니다.';
const NOT_REACHED_TEXT = '카드 단말과 연결하지 못해 취소를 보내지 못했습니다. 단말 연결을 확인한 뒤 다시 시도해 주세요.';
const REJECTED_TEXT = '카드 단말이 취소를 거절했습니다. 잠시 후 다시 시도해 주세요.';
const EXACT_EVIDENCE_WINDOW_MS = 135_000;
export const AUTO_RESUME_INTERVAL_MS = 15_000;

export interface RefundLine {
  orderItemId?: string;
  menuName?: string;
  quantity: number;
  amount: number;
}

export interface RefundRequestDetails {
  reason: string;
  reasonMemo?: string;
  orderStatus?: string;
  amount?: number;
  items?: RefundLine[];
  isFullSelection?: boolean;
}

export type RecoveryState = 'terminal_retryable' | 'server_pending' | 'manual_reconciliation' | 'wal_blocked';

export interface ReversalResult {
  success: boolean;
  error?: string;
  message?: string;
  alreadyRefunded?: boolean;
  operationId?: string;
  idempotentReplay?: boolean;
  orderNumber?: string;
  refundAmount?: number;
  /** The mode the server used: a cancel of an order made meanwhile is a refund. */
  mode?: 'cancel' | 'refund';
  paymentMethod?: string | null;
  refundApprovalNo?: string;
  refundTransactionId?: string;
  refundTransactionDate?: string;
  recovery?: { state: RecoveryState; operationRef: string; safeToRetry: true; completedEffects: number; totalEffects: number };
}

export interface ReversalContext {
  storeId: string | null;
  deviceOrderToken: string | null;
  operatorToken: string | null;
  deviceId: string;
  staffId: string | null;
  staffName: string;
}

type Answer = { data: unknown; error: unknown };

/** The mode of a finished reversal: the server's answer, else the one asked for. */
function serverMode(answered: unknown, asked: unknown): 'cancel' | 'refund' | undefined {
  if (answered === 'cancel' || answered === 'refund') return answered;
  return asked === 'cancel' || asked === 'refund' ? asked : undefined;
}

export interface ReversalDeps {
  outbox: RefundOutbox;
  context(): ReversalContext;
  rpc(name: string, args: Record<string, unknown>): Promise<Answer>;
  invokeFunction(name: string, body: Record<string, unknown>): Promise<Answer>;
  /** Makes sure of the anonymous database session; fails when none can be had. */
  ensureSession(): Promise<unknown>;
  cancelPayment(card: NonNullable<RefundEffect['card']>, recovery: { operationId: string; effectId: string }): Promise<PaymentResult>;
  cancelCashReceipt(cash: NonNullable<RefundEffect['cash']>, identifier: string): Promise<PaymentResult>;
  requestIdentifierInput(prompt: string, timeoutSec: number): Promise<IdentifierInputResult>;
  resendLastTransaction(): Promise<PaymentResult>;
  isDesktopShell(): boolean;
  isOnline(): boolean;
  /** Records a refund recovery evidence event (state "refund_recovery:" + code). */
  recordEvidence(code: string, job: RefundJob | null, orderId: string): void;
  newOperationId(): string;
  now(): number;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : isPlainObject(error) && typeof error.message === 'string' ? error.message : '');
const cutCode = (code: string) => code.split(':')[0]!.slice(0, 120);
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const isRealText = (value: unknown): value is string => text(value) !== '';

/** The code carried by a failed edge function call, read from its error's context. */
async function edgeFailureDetail(error: unknown): Promise<string> {
  if (isEdgeTransportError(error)) return 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE';
  const context = isPlainObject(error) || error instanceof Error ? (error as { context?: unknown }).context : undefined;
  const fromRecord = (body: unknown): string | null => {
    if (!isPlainObject(body)) return null;
    const code = typeof body.error === 'string' ? body.error : null;
    const message = typeof body.message === 'string' ? body.message : null;
    return code && message ? `${code}: ${message}` : code ?? message;
  };
  try {
    if (typeof Response !== 'undefined' && context instanceof Response) {
      const raw = await context.clone().text();
      try {
        return fromRecord(JSON.parse(raw)) ?? (raw || 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE');
      } catch {
        return raw || 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE';
      }
    }
    if (typeof context === 'string') return context;
    if (isPlainObject(context)) {
      if (typeof context.body === 'string') {
        try {
          return fromRecord(JSON.parse(context.body)) ?? context.body;
        } catch {
          return context.body;
        }
      }
      return fromRecord(context.body) ?? fromRecord(context) ?? 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE';
    }
  } catch {
    return 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE';
  }
  return 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE';
}

const hasDispatchTrace = (job: RefundJob) => !isRefundJobDiscardable(job);
const succeeded = (job: RefundJob) => job.effects.filter((effect) => effect.state === 'succeeded').length;

export class RefundReversal {
  private inFlight = false;
  private notice: RefundRecoveryNotice | null = null;
  private warning: RefundRecoveryNotice | null = null;
  private firstResume = true;
  private listedAtStart = false;

  constructor(private readonly deps: ReversalDeps) {}

  get isInFlight(): boolean {
    return this.inFlight;
  }

  /** The last success notice of the automatic resume, when there is one. */
  get refundRecoveryNotice(): RefundRecoveryNotice | null {
    return this.notice;
  }

  get manualReviewNotice(): RefundRecoveryNotice | null {
    return this.warning;
  }

  dismissRefundRecoveryNotice(): void {
    this.notice = null;
  }

  private failure(job: RefundJob | null, state: RecoveryState, error = GENERIC_REFUND_FAILURE): ReversalResult {
    return {
      success: false,
      error,
      operationId: job?.operationId,
      recovery: {
        state,
        operationRef: job?.operationRef ?? '--------',
        safeToRetry: true,
        completedEffects: job ? succeeded(job) : 0,
        totalEffects: job?.effects.length ?? 0,
      },
    };
  }

  private credentials() {
    const context = this.deps.context();
    return {
      p_device_order_token: context.deviceOrderToken,
      p_operator_token: context.operatorToken,
      p_device_id: context.deviceId,
      p_staff_id: context.staffId,
    };
  }

  private evidence(code: string, job: RefundJob | null, orderId: string) {
    this.deps.recordEvidence(code.slice(0, 128), job, orderId);
  }

  private async serverCall(job: RefundJob, phase: 'prepare' | 'finalize' | 'abandon') {
    const context = this.deps.context();
    const body: Record<string, unknown> = {
      ...job.serverRequest,
      phase,
      operationId: job.operationId,
      requestFingerprint: job.requestFingerprint,
      deviceOrderToken: context.deviceOrderToken,
      operatorToken: context.operatorToken,
      deviceId: context.deviceId,
      deviceType: 'pos',
    };
    const summaries = refundEffectSummaries(job);
    if (phase === 'prepare') body.originPlan = summaries;
    if (phase === 'finalize') {
      if (job.effects.some((effect) => effect.state !== 'succeeded')) throw new Error('REFUND_RECOVERY_EFFECT_NOT_SUCCEEDED');
      body.originEffects = summaries.map((summary, index) => {
        const evidence = job.effects[index]!.evidence!;
        return {
          ...summary,
          refundApprovalNo: evidence.refundApprovalNo,
          refundTransactionId: evidence.refundTransactionId,
          refundTransactionDate: evidence.refundTransactionDate,
        };
      });
      body.preCancelledAtOrigin = job.effects.length > 0;
      const first = job.effects[0]?.evidence;
      body.originRefundApprovalNo = first?.refundApprovalNo;
      body.originRefundTransactionId = first?.refundTransactionId;
      body.originRefundTransactionDate = first?.refundTransactionDate;
    }
    try {
      await this.deps.ensureSession();
    } catch {
      // Without a session the call would be refused as anonymous: nothing is sent.
      return { answer: {} as Record<string, unknown>, detail: 'POS_AUTH_SESSION_UNAVAILABLE' };
    }
    try {
      const { data, error } = await this.deps.invokeFunction('kicc-cancel', body);
      const answer = isPlainObject(data) ? data : {};
      return { answer, detail: error ? await edgeFailureDetail(error) : null };
    } catch {
      return { answer: {} as Record<string, unknown>, detail: 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE' };
    }
  }

  private async settleAlreadyReversed(job: RefundJob, code: string): Promise<ReversalResult> {
    try {
      if (hasDispatchTrace(job)) {
        await this.deps.outbox.settleRefundJob(job.operationId, code);
        this.evidence(`already_reversed:${code}`, job, job.orderId);
      } else {
        await this.serverCall(job, 'abandon');
        await this.deps.outbox.discardRefundJob(job.operationId);
      }
    } catch (error) {
      console.warn('[POS 환불 복구] 이미 환불된 주문의 WAL 정리 지연:', messageOf(error) || 'WAL_SETTLE_FAILED');
    }
    console.info('[POS 환불 복구] 서버가 이미 환불/취소를 확정한 작업을 정리했습니다:', job.operationRef);
    return { success: true, alreadyRefunded: true, operationId: job.operationId, message: ALREADY_REFUNDED_TEXT };
  }

  /** Takes a lost card cancellation's evidence from the terminal's memory, within the window after its dispatch. */
  private async exactEvidenceRecovery(job: RefundJob): Promise<RefundJob> {
    const [effect] = job.effects;
    if (job.effects.length !== 1 || !effect || effect.kind !== 'card_d4' || !isEffectUncertain(effect) || !effect.dispatchStartedAt) return job;
    if (this.deps.now() - Date.parse(effect.dispatchStartedAt) > EXACT_EVIDENCE_WINDOW_MS) return job;
    try {
      const last = readPaymentResult(await this.deps.resendLastTransaction());
      const evidence = recoverD4Evidence(effect, last, this.deps.now());
      if (!evidence) return job;
      const updated = await this.deps.outbox.updateRefundJob(job.operationId, (current) => {
        const effects = current.effects.map((item) =>
          item.id === effect.id ? { ...item, state: 'succeeded' as const, evidence, succeededAt: new Date(this.deps.now()).toISOString(), lastErrorCode: undefined } : item,
        );
        const next = { ...current, effects, phase: effects.every((item) => item.state === 'succeeded') ? ('server_pending' as const) : ('terminal_dispatch' as const) };
        delete next.lastErrorCode;
        return next;
      });
      console.info('[POS refund recovery] recovered exact D4 evidence from terminal LA', job.operationRef);
      return updated;
    } catch {
      return job;
    }
  }

  /** Reverses the order: "refund" for a finished order, "cancel" before pickup. */
  async refundOrder(orderId: string, request: RefundRequestDetails | string): Promise<ReversalResult> {
    const details: RefundRequestDetails = typeof request === 'string' ? { reason: request } : request;
    const mode = ['pending', 'accepted', 'preparing'].includes(details.orderStatus ?? '') ? 'cancel' : 'refund';
    const label = REFUND_REASON_LABELS[details.reason] ?? (typeof request === 'string' ? request : '환불');
    const memo = (details.reasonMemo ?? '').trim();
    const reasonText = memo ? `${label}: ${memo}` : label;
    const extra: Record<string, unknown> =
      mode === 'cancel'
        ? { reasonCode: details.reason === 'wrong' ? 'other' : 'operational_issue', reasonDetail: memo }
        : {
            refundReason: REFUND_REASON_LABELS[details.reason] ? details.reason : 'etc',
            reasonMemo: memo || reasonText,
            ...(typeof details.amount === 'number' ? { amount: details.amount } : {}),
            ...(details.items ? { refundItems: details.items } : {}),
          };
    const full = mode === 'cancel' ? true : details.isFullSelection ?? !(details.items && details.items.length > 0);
    const cashReason = typeof request === 'string' ? '1' : details.reason === 'wrong' ? '2' : details.reason === 'etc' ? '3' : '1';
    return this.run(orderId, mode, { reason: reasonText, ...extra }, full, cashReason);
  }

  async cancelOrder(orderId: string, request: { reasonCode: string; detail: string }): Promise<ReversalResult> {
    const detail = request.detail.trim();
    return this.run(orderId, 'cancel', { reason: detail, reasonCode: request.reasonCode, reasonDetail: detail }, true, '1');
  }

  /** The order's database id: the argument when it is one, else the order that number names on the server; null when none. */
  private async databaseId(orderId: string, storeId: string): Promise<string | null> {
    if (isUuid(orderId)) return orderId;
    const { data, error } = await this.deps.rpc('pos_read_order', { p_store_id: storeId, p_order_number: orderId, ...this.credentials() });
    if (error) console.warn('[POS refund recovery] order lookup by number failed', messageOf(error));
    return !error && isPlainObject(data) && isUuid(data.id) ? data.id : null;
  }

  /** `requested` is the order's database id or, for an order the queue does not hold, its number. */
  private async run(requested: string, mode: 'cancel' | 'refund', fields: Record<string, unknown>, full: boolean, cashReason: '1' | '2' | '3'): Promise<ReversalResult> {
    const context = this.deps.context();
    if (!context.storeId) return { success: false, error: NO_STORE_TEXT };
    if (this.inFlight) return { success: false, error: IN_FLIGHT_TEXT };
    this.inFlight = true;
    let job: RefundJob | null = null;
    let orderId = requested;
    try {
      const found = await this.databaseId(requested, context.storeId);
      if (!found) return { success: false, error: 'ORDER_NOT_FOUND' };
      orderId = found;
      const serverRequest: Record<string, unknown> = {
        orderId,
        mode,
        staffId: context.staffId,
        processedBy: context.staffName,
        ...fields,
      };
      const quarantine = await this.deps.outbox.quarantineUnreadableOutbox();
      if (quarantine?.quarantined) {
        console.warn('[POS 환불 복구] 읽을 수 없는 환불 outbox 를 격리 후 복원했습니다:', quarantine.code);
        this.evidence(`wal_quarantined:${quarantine.code}:kept${quarantine.salvagedJobs}:dropped${quarantine.droppedJobs}`, null, orderId);
      }
      const fingerprint = await refundRequestFingerprint(serverRequest);
      job = (await this.deps.outbox.listRefundJobs()).find((candidate) => candidate.orderId === orderId) ?? null;
      if (job && job.storeId !== context.storeId) {
        console.warn('[POS 환불 복구] 다른 매장의 미완료 환불 작업:', job.operationRef);
        this.evidence('foreign_store_job', job, orderId);
        return this.failure(job, 'manual_reconciliation');
      }
      if (job && job.serverRequest.staffId !== context.staffId) {
        console.warn('[POS 환불 복구] 다른 직원이 시작한 환불 작업:', job.operationRef);
        return this.failure(job, 'server_pending', OTHER_STAFF_TEXT);
      }
      if (job) {
        job = await this.exactEvidenceRecovery(job);
        if (job.requestFingerprint !== fingerprint) {
          if (job.phase === 'server_pending' && job.effects.length > 0 && job.effects.every((effect) => effect.state === 'succeeded')) {
            const outcome = await this.finalizeInterrupted(job);
            if (outcome === 'already_reversed') return { success: true, alreadyRefunded: true, operationId: job.operationId, message: ALREADY_REFUNDED_TEXT };
            if (outcome === 'completed') return { success: true, operationId: job.operationId, message: '중단됐던 이전 환불이 완료되었습니다.' };
            job = (await this.deps.outbox.listRefundJobs()).find((candidate) => candidate.operationId === job!.operationId) ?? null;
          }
        }
        if (job && job.requestFingerprint !== fingerprint) {
          if (hasDispatchTrace(job)) {
            console.info('[POS 환불 복구] 단말 전송 흔적이 있는 이전 작업을 먼저 정리합니다:', job.operationRef);
            return await this.resume(job);
          }
          const { answer, detail } = await this.serverCall(job, 'abandon');
          if (!detail && answer.success === true && (answer.abandoned === true || answer.missing === true)) {
            await this.deps.outbox.discardRefundJob(job.operationId);
            console.info('[POS 환불 복구] 미전송 이전 작업을 폐기하고 새 요청으로 전환합니다.');
            job = null;
          } else {
            const code = cutCode(detail ?? (text(answer.error) || 'REVERSAL_ABANDON_UNAVAILABLE'));
            if (code.includes('REVERSAL_OPERATION_NOT_SAFE_TO_ABANDON')) return await this.resume(job);
            await this.deps.outbox.updateRefundJob(job.operationId, (current) => ({ ...current, lastErrorCode: code }));
            return this.failure(job, 'server_pending');
          }
        }
      }
      if (!job) {
        const payment = await this.deps.rpc('pos_read_order_payment', { p_store_id: context.storeId, p_order_id: orderId, ...this.credentials() });
        if (payment.error) return { success: false, error: `결제 조회 실패 — ${messageOf(payment.error)}. 잠시 후 다시 시도해 주세요.` };
        let paymentRow = isPlainObject(payment.data) ? payment.data : null;
        if (paymentRow && full) paymentRow = await this.restoreEasyApproval(orderId, paymentRow);
        const plan = planReversal(paymentRow, full, cashReason, this.deps.isDesktopShell());
        if (!plan.ok) {
          this.evidence('plan_blocked', null, orderId);
          return { success: false, error: plan.error };
        }
        job = await this.deps.outbox.createRefundJob({
          operationId: this.deps.newOperationId(),
          orderId,
          storeId: context.storeId,
          requestFingerprint: fingerprint,
          serverRequest,
          phase: 'local_prepared',
          effects: plan.effects,
        });
      }
      return await this.resume(job);
    } catch (error) {
      const code = messageOf(error) || 'REFUND_RECOVERY_WAL_FAILED';
      console.error('[POS 환불 복구] fail-closed:', job?.operationRef ?? '--------', code);
      this.evidence(`wal_blocked:${code}`, job, orderId);
      return this.failure(job, 'wal_blocked');
    } finally {
      this.inFlight = false;
    }
  }

  /**
   * A simple-pay payment stored without its approval number (the terminal
   * gave it too late) gets it back from the terminal's last transaction, when
   * that transaction is exactly this payment, and from the server's record.
   * Any mismatch leaves the payment as it was.
   */
  private async restoreEasyApproval(orderId: string, payment: Record<string, unknown>): Promise<Record<string, unknown>> {
    const info = isPlainObject(payment.card_info) ? payment.card_info : null;
    const terminal = isPlainObject(info?.kicc_terminal) ? info.kicc_terminal : null;
    const amount = typeof payment.amount === 'number' ? payment.amount : 0;
    if (!this.deps.isDesktopShell() || text(payment.method) !== 'easy' || !info || !terminal) return payment;
    if ((Array.isArray(info.split_payments) && info.split_payments.length > 0) || isRealText(payment.pg_cno) || cardEvidence(info)) return payment;
    const transactionId = text(terminal.transaction_id);
    const transactionDate = text(terminal.transaction_date);
    const partial = isPartialEasyEvidence(info, amount);
    if (!partial) return payment;
    try {
      const last = readPaymentResult(await this.deps.resendLastTransaction());
      const lastRaw = last.raw_response ?? {};
      const approvalNo = text(last.approval_no);
      const matches =
        last.success &&
        approvalNo !== '' &&
        text(lastRaw.SUC) === '00' &&
        text(lastRaw.RS04) === '0000' &&
        text(lastRaw.RQ01).toUpperCase() === 'D1' &&
        Number(digitsOf(lastRaw.RQ07)) === amount &&
        text(lastRaw.RS09) === approvalNo &&
        text(lastRaw.RS08) === transactionId &&
        text(lastRaw.RS07) === transactionDate &&
        text(last.transaction_id) === transactionId &&
        text(last.transaction_date) === transactionDate;
      if (!matches) return payment;
      const context = this.deps.context();
      const { data, error } = await this.deps.rpc('recover_kicc_terminal_approval', {
        p_store_id: context.storeId,
        p_order_id: orderId,
        ...this.credentials(),
        p_device_type: 'pos',
        p_approval_no: approvalNo,
        p_transaction_id: transactionId,
        p_transaction_date: transactionDate,
        p_amount: amount,
      });
      const restored = !error && isPlainObject(data) && data.ok === true && isPlainObject(data.kicc_terminal) ? data.kicc_terminal : null;
      if (
        !restored ||
        text(restored.approval_no) !== approvalNo ||
        text(restored.transaction_id) !== transactionId ||
        text(restored.transaction_date) !== transactionDate ||
        restored.payment_method !== 'easy' ||
        restored.evidence_status !== 'complete'
      ) {
        return payment;
      }
      console.info('[POS refund recovery] restored missing EasyCardK approval evidence', orderId);
      return { ...payment, card_info: { ...info, kicc_terminal: { ...terminal, ...restored } } };
    } catch {
      return payment;
    }
  }

  private update(job: RefundJob, change: (job: RefundJob) => RefundJob) {
    return this.deps.outbox.updateRefundJob(job.operationId, change);
  }

  private async resume(start: RefundJob): Promise<ReversalResult> {
    let job = start;
    const already = alreadyReversedCode(job.lastErrorCode ?? '');
    if (already) return this.settleAlreadyReversed(job, already);
    const uncertain = job.phase === 'manual_review' || job.effects.some((effect) => effect.state === 'ambiguous');
    if (uncertain && ambiguityIsPreDispatch(job.effects, job.lastErrorCode)) {
      console.info('[POS 환불 복구] 단말 미전송 실패 WAL 안전 재개:', job.operationRef);
      job = await this.update(job, (current) => {
        const next = {
          ...current,
          phase: 'server_prepared' as const,
          effects: current.effects.map((effect) => (effect.state === 'ambiguous' ? { ...effect, state: 'rejected' as const } : effect)),
        };
        delete next.lastErrorCode;
        return next;
      });
    }
    if (jobNeedsResume(job)) {
      console.info('[POS 환불 복구] 미확정/격리 작업을 재시도 가능 상태로 재개:', job.lastErrorCode ?? '');
      job = await this.update(job, (current) => prepareResendAfterUncertain(current) as RefundJob);
      this.evidence('resend_after_uncertain', job, job.orderId);
    }

    if (job.phase === 'local_prepared' || job.phase === 'server_prepared') {
      const { answer, detail } = await this.serverCall(job, 'prepare');
      if (!detail && answer.success === true && answer.prepared !== true && answer.idempotentReplay === true) {
        return this.settleAlreadyReversed(job, 'REVERSAL_OPERATION_ALREADY_COMPLETED');
      }
      if (detail || answer.success !== true || answer.prepared !== true) {
        const raw = detail ?? (text(answer.error) || 'REVERSAL_PREPARE_UNAVAILABLE');
        const kind = classifyPrepareFailure(raw);
        const code = cutCode(raw);
        const reversed = alreadyReversedCode(raw);
        if (kind === 'already_reversed' && reversed) return this.settleAlreadyReversed(job, reversed);
        if (kind === 'discard_before_dispatch' && !hasDispatchTrace(job)) {
          await this.deps.outbox.discardRefundJob(job.operationId);
          return { success: false, error: code, operationId: job.operationId };
        }
        job = await this.update(job, (current) => ({ ...current, phase: kind === 'retry' ? current.phase : 'manual_review', lastErrorCode: code }));
        console.warn('[POS 환불 복구] 서버 준비 실패:', job.operationRef, code);
        if (kind !== 'retry') {
          this.evidence(`prepare_manual:${code}`, job, job.orderId);
          return this.failure(job, 'manual_reconciliation');
        }
        return this.failure(job, 'server_pending', serverFailureMessage(classifyServerFailure(raw)));
      }
      const excluded = applyPrepareExclusions(job.effects, answer.excludedOriginEffects);
      const remaining = excluded.ok ? excluded.effects : job.effects;
      const code = !excluded.ok
        ? excluded.error
        : !Number.isSafeInteger(answer.expectedOriginEffectCount) || answer.expectedOriginEffectCount !== remaining.length
          ? 'REFUND_PREPARE_EFFECTIVE_COUNT_MISMATCH'
          : null;
      if (code) {
        job = await this.update(job, (current) => ({ ...current, phase: 'manual_review', lastErrorCode: code }));
        this.evidence(`prepare_manual:${code}`, job, job.orderId);
        return this.failure(job, 'manual_reconciliation');
      }
      job = await this.update(job, (current) => {
        const next = { ...current, phase: 'server_prepared' as const, effects: remaining };
        delete next.lastErrorCode;
        return next;
      });
    }

    if (job.phase === 'server_prepared' || job.phase === 'terminal_dispatch') {
      const dispatched = await this.dispatchEffects(job);
      if ('failure' in dispatched) return dispatched.failure;
      job = dispatched.job;
    }
    if (job.phase === 'server_completed') job = await this.update(job, (current) => ({ ...current, phase: 'server_pending', completionSource: undefined }));
    if (job.phase !== 'server_pending') return this.failure(job, 'server_pending');

    const { answer, detail } = await this.serverCall(job, 'finalize');
    if (detail || answer.success !== true) {
      const code = cutCode(detail ?? (text(answer.error) || 'REVERSAL_FINALIZE_UNAVAILABLE'));
      console.warn('[POS 환불 복구] 서버 확정 미완료:', job.operationRef, code);
      const reversed = alreadyReversedCode(code);
      if (reversed) return this.settleAlreadyReversed(job, reversed);
      if (FINALIZE_MANUAL.some((manual) => code.includes(manual))) {
        job = await this.update(job, (current) => ({ ...current, phase: 'manual_review', lastErrorCode: code }));
        this.evidence(`finalize_manual:${code}`, job, job.orderId);
        return this.failure(job, 'manual_reconciliation');
      }
      job = await this.update(job, (current) => ({ ...current, lastErrorCode: code }));
      return this.failure(job, 'server_pending', job.effects.length > 0 ? SERVER_DELAYED_TEXT : GENERIC_REFUND_FAILURE);
    }
    await this.complete(job, '[POS 환불 복구] 완료 WAL 정리 지연:');
    const first = job.effects.find((effect) => effect.kind === 'card_d4')?.evidence;
    const mode = serverMode(answer.mode, job.serverRequest.mode);
    // The evidence journal keeps a reversal the server made otherwise than asked.
    if (mode && mode !== job.serverRequest.mode) this.evidence(`mode_changed:${String(job.serverRequest.mode)}>${mode}`, job, job.orderId);
    return {
      success: true,
      operationId: job.operationId,
      idempotentReplay: answer.idempotentReplay === true,
      ...(mode ? { mode } : {}),
      orderNumber: typeof answer.order_number === 'string' ? answer.order_number : undefined,
      refundAmount: typeof answer.refund_amount === 'number' ? answer.refund_amount : typeof answer.cancelledAmount === 'number' ? answer.cancelledAmount : undefined,
      paymentMethod: typeof answer.payment_method === 'string' ? answer.payment_method : null,
      message: text(answer.message) || '환불/취소가 완료되었습니다.',
      refundApprovalNo: first?.refundApprovalNo,
      refundTransactionId: first?.refundTransactionId,
      refundTransactionDate: first?.refundTransactionDate,
    };
  }

  private async complete(job: RefundJob, delayedLog: string, source?: 'hq_resolution') {
    try {
      await this.update(job, (current) => ({ ...current, phase: 'server_completed', ...(source ? { completionSource: source } : {}) }));
      await this.deps.outbox.deleteCompletedRefundJob(job.operationId);
    } catch (error) {
      console.warn(delayedLog, messageOf(error) || 'WAL_CLEANUP_FAILED');
    }
  }

  private async dispatchEffects(start: RefundJob): Promise<{ job: RefundJob } | { failure: ReversalResult }> {
    let job = start;
    const regularCount = job.effects.filter((effect) => effect.cash?.mode === 'regular').length;
    let regularPosition = 0;
    for (const planned of start.effects) {
      if (planned.state === 'succeeded') continue;
      const effect = job.effects.find((item) => item.id === planned.id)!;
      if (isEffectUncertain(effect)) {
        console.warn('[POS 환불 복구] 재개되지 않은 미확정 단말 효과:', job.operationRef, effect.id);
        job = await this.update(job, (current) => ({ ...current, phase: 'manual_review', lastErrorCode: 'TERMINAL_DISPATCH_OUTCOME_UNKNOWN' }));
        return { failure: this.failure(job, 'terminal_retryable') };
      }
      let identifier = '';
      if (effect.cash?.mode === 'regular') {
        regularPosition += 1;
        let input: IdentifierInputResult;
        try {
          input = await this.deps.requestIdentifierInput(`현금영수증 취소 원번호를 입력해 주세요 (${regularPosition}/${regularCount})`, 60);
        } catch {
          return { failure: this.failure(job, 'terminal_retryable', '현금영수증 원번호 입력을 시작하지 못했습니다. 다시 시도해 주세요.') };
        }
        const digits = input.success ? cashReceiptIdentifierDigits(input.identifier) : null;
        if (!digits) {
          return {
            failure: this.failure(job, 'terminal_retryable', '현금영수증 원번호 입력이 취소되었거나 올바르지 않습니다. 마스킹되지 않은 원번호로 다시 시도해 주세요.'),
          };
        }
        identifier = digits;
      }
      // The dispatch is on record before the terminal is asked.
      job = await this.update(job, (current) => {
        const next = {
          ...current,
          phase: 'terminal_dispatch' as const,
          effects: current.effects.map((item) => {
            if (item.id !== effect.id) return item;
            const moved = { ...item, state: 'dispatching' as const, attempts: item.attempts + 1, dispatchStartedAt: new Date(this.deps.now()).toISOString() };
            delete moved.lastErrorCode;
            return moved;
          }),
        };
        delete next.lastErrorCode;
        return next;
      });
      let result: PaymentResult;
      try {
        result = readPaymentResult(
          effect.card
            ? await this.deps.cancelPayment(effect.card, { operationId: job.operationId, effectId: effect.id })
            : await this.deps.cancelCashReceipt(effect.cash!, identifier),
        );
      } catch {
        console.warn('[POS 환불 복구] 단말 통신 중단 — 다음 시도에서 재확인/재전송:', job.operationRef, effect.id);
        job = await this.markEffect(job, effect.id, 'manual_review', 'ambiguous', 'TERMINAL_TRANSPORT_AMBIGUOUS');
        return { failure: this.failure(job, 'terminal_retryable') };
      }
      if (!result.success) {
        const outcome = classifyTerminalFailure(result);
        const candidate = result.error_code ?? result.raw_response?.SUC ?? result.raw_response?.RESULT_CODE ?? '';
        let code = /^[A-Za-z0-9_-]{1,32}$/.test(candidate) ? candidate : 'TERMINAL_REJECTED';
        const resendRejected = isResendRejectedAfterUncertain(effect, outcome);
        if (resendRejected) code = `${RESEND_REJECTED_AFTER_UNCERTAIN}:${code}`;
        console.warn('[POS 환불 복구] 단말 효과 미완료:', job.operationRef, effect.id, code);
        job =
          outcome === 'ambiguous'
            ? await this.markEffect(job, effect.id, 'manual_review', 'ambiguous', code)
            : await this.markEffect(job, effect.id, 'server_prepared', 'rejected', code);
        if (resendRejected) {
          this.evidence(code, job, job.orderId);
          return { failure: this.failure(job, 'terminal_retryable') };
        }
        const message = outcome === 'retryable_before_dispatch' ? NOT_REACHED_TEXT : outcome === 'explicit_rejection' ? REJECTED_TEXT : GENERIC_REFUND_FAILURE;
        return { failure: this.failure(job, 'terminal_retryable', message) };
      }
      if (!isRealText(result.approval_no)) {
        console.warn('[POS 환불 복구] 단말 성공 응답에 승인번호 없음:', job.operationRef, effect.id);
        job = await this.markEffect(job, effect.id, 'manual_review', 'ambiguous', 'TERMINAL_SUCCESS_EVIDENCE_MISSING');
        return { failure: this.failure(job, 'terminal_retryable') };
      }
      const evidence = {
        refundApprovalNo: text(result.approval_no),
        ...(isRealText(result.transaction_id) ? { refundTransactionId: text(result.transaction_id) } : {}),
        ...(isRealText(result.transaction_date) ? { refundTransactionDate: text(result.transaction_date) } : {}),
      };
      // The native side may have written this outcome already; the update reads the record again first.
      job = await this.update(job, (current) => ({
        ...current,
        phase: 'terminal_dispatch',
        effects: current.effects.map((item) => {
          if (item.id !== effect.id) return item;
          const done = { ...item, state: 'succeeded' as const, evidence, succeededAt: new Date(this.deps.now()).toISOString() };
          delete done.lastErrorCode;
          return done;
        }),
      }));
      console.info('[POS 환불 복구] 단말 효과 완료:', job.operationRef, effect.id);
    }
    job = await this.update(job, (current) => {
      const next = { ...current, phase: 'server_pending' as const };
      delete next.lastErrorCode;
      return next;
    });
    return { job };
  }

  private markEffect(job: RefundJob, effectId: string, phase: RefundJob['phase'], state: RefundEffect['state'], code: string) {
    return this.update(job, (current) => ({
      ...current,
      phase,
      lastErrorCode: phase === 'manual_review' ? code : current.lastErrorCode,
      effects: current.effects.map((item) => (item.id === effectId ? { ...item, state, lastErrorCode: code } : item)),
    }));
  }

  private async finalizeInterrupted(job: RefundJob): Promise<'completed' | 'already_reversed' | 'pending'> {
    const { answer, detail } = await this.serverCall(job, 'finalize');
    if (detail || answer.success !== true) {
      const code = cutCode(detail ?? (text(answer.error) || 'REVERSAL_FINALIZE_UNAVAILABLE'));
      const reversed = alreadyReversedCode(code);
      if (reversed) {
        await this.settleAlreadyReversed(job, reversed);
        return 'already_reversed';
      }
      const manual = FINALIZE_MANUAL.some((item) => code.includes(item));
      await this.update(job, (current) => ({ ...current, phase: manual ? 'manual_review' : 'server_pending', lastErrorCode: code }));
      if (manual) this.evidence(`finalize_manual:${code}`, job, job.orderId);
      return 'pending';
    }
    await this.complete(job, '[POS refund recovery] completed WAL cleanup delayed');
    const number = text(answer.order_number);
    this.notice = {
      id: `refund-recovery-completed-${job.operationId}`,
      type: 'success',
      message: `중단됐던 환불 처리가 자동으로 완료되었습니다${number ? ` (주문 ${number})` : ''}.`,
    };
    return 'completed';
  }

  /** Lists the outbox once at the start: what a previous run left unsettled at the terminal is logged. Never fails. */
  private async listAtStart(): Promise<void> {
    try {
      const inReview = (await this.deps.outbox.listRefundJobs()).filter((job) => job.phase === 'manual_review').length;
      if (inReview > 0) console.warn('[POS 환불 복구] 이전 실행의 단말 결과 미확정 건이 있습니다.', inReview);
    } catch (error) {
      console.warn('[POS 환불 복구] WAL 초기 점검 실패:', messageOf(error) || 'REFUND_RECOVERY_WAL_READ_FAILED');
    }
  }

  /**
   * Finishes what only needs the server, reports what needs the head office,
   * and marks dispatches a restart interrupted. Never sends a terminal
   * cancellation: only a staff member's press does. `recheck` (the window
   * coming online or into focus) runs the start's pass again: the terminal's
   * memory of a lost answer may be readable only now.
   */
  async autoResume(recheck = false): Promise<void> {
    const context = this.deps.context();
    if (this.inFlight || !context.storeId) return;
    this.inFlight = true;
    const first = this.firstResume || recheck;
    this.firstResume = false;
    if (!this.listedAtStart) {
      this.listedAtStart = true;
      await this.listAtStart();
    }
    try {
      const quarantine = await this.deps.outbox.quarantineUnreadableOutbox();
      if (quarantine?.quarantined) {
        console.warn('[POS refund recovery] unreadable outbox quarantined', quarantine.code);
        this.evidence(`refund_recovery_wal_quarantined:${quarantine.code}:kept${quarantine.salvagedJobs}:dropped${quarantine.droppedJobs}`, null, '');
      }
      let jobs = (await this.deps.outbox.listRefundJobs()).filter((job) => job.storeId === context.storeId);
      const online = this.deps.isOnline() && context.deviceOrderToken && context.operatorToken && context.staffId;
      if (online) {
        try {
          const alerts = refundAlertRows(jobs);
          if (alerts.length > 0) {
            const { data, error } = await this.deps.rpc('pos_sync_refund_recovery_alerts', { p_store_id: context.storeId, p_alerts: alerts, ...this.credentials() });
            if (error) throw error;
            for (const id of resolvedRefundOperations(data, alerts.map((alert) => alert.operation_id))) {
              const job = jobs.find((candidate) => candidate.operationId === id);
              if (!job) continue;
              await this.complete(job, '[POS refund recovery] completed WAL cleanup delayed', 'hq_resolution');
              console.info('[POS refund recovery] HQ reconciliation cleared local WAL', id.slice(-8));
            }
          }
        } catch (error) {
          console.warn('[POS refund recovery] HQ reconciliation sync delayed', messageOf(error) || 'REFUND_RECOVERY_SYNC_FAILED');
        }
      }
      if (first) {
        for (const job of (await this.deps.outbox.listRefundJobs()).filter((candidate) => candidate.storeId === context.storeId)) {
          if (job.phase === 'terminal_dispatch' || job.phase === 'manual_review') await this.exactEvidenceRecovery(job);
        }
        await this.deps.outbox.markInterruptedDispatches();
      }
      jobs = (await this.deps.outbox.listRefundJobs()).filter((job) => job.storeId === context.storeId);
      for (const job of jobs) {
        if (job.phase === 'server_completed') {
          await this.deps.outbox.deleteCompletedRefundJob(job.operationId);
          continue;
        }
        const reversed = alreadyReversedCode(job.lastErrorCode ?? '');
        if (reversed) {
          await this.settleAlreadyReversed(job, reversed);
          continue;
        }
        let current = job;
        const allDone = job.effects.every((effect) => effect.state === 'succeeded');
        if (allDone && job.phase !== 'server_pending' && job.phase !== 'manual_review' && job.phase !== 'local_prepared') {
          current = await this.update(job, (value) => ({ ...value, phase: 'server_pending' }));
        }
        if (current.phase === 'server_pending' && allDone && online && current.serverRequest.staffId === context.staffId) {
          await this.finalizeInterrupted(current);
        }
      }
      const review = (await this.deps.outbox.listRefundJobs()).filter(
        (job) => job.storeId === context.storeId && (job.phase === 'manual_review' || job.effects.some((effect) => effect.state === 'ambiguous')),
      );
      this.warning = reconcileRefundNotice(this.warning, review);
    } catch (error) {
      console.warn('[POS refund recovery] automatic resume failed closed', messageOf(error) || 'REFUND_RECOVERY_AUTO_RESUME_FAILED');
    } finally {
      this.inFlight = false;
    }
  }
}

const FINALIZE_MANUAL = [
  'INVALID_ORIGIN_PLAN',
  'ORIGIN_PLAN_COUNT_MISMATCH',
  'ORIGIN_PLAN_EVIDENCE_MISMATCH',
  'REVERSAL_OPERATION_MANUAL_REVIEW',
  'REVERSAL_OPERATION_PAYLOAD_CONFLICT',
  'REVERSAL_ORIGIN_EVIDENCE_CONFLICT',
  'REVERSAL_FOLLOW_UP_MANUAL_REVIEW',
];
