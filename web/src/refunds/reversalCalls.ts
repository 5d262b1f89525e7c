// The reversal's calls to the database and to the refund service ("kicc-cancel"),
// each with the device's and the staff member's proofs from the context. The
// refund service is only called on a database session: without one the call
// would be refused as anonymous, so nothing is sent.
import { isEdgeTransportError } from './outcomeRules';
import { refundEffectSummaries, type RefundJob } from './outbox';
import { isPlainObject } from '../rules/values';
import { isUuid } from '../rules/ids';
import { messageOf, type ServerAnswer } from './reversalRules';

export interface ReversalContext {
  storeId: string | null;
  deviceOrderToken: string | null;
  operatorToken: string | null;
  deviceId: string;
  staffId: string | null;
  staffName: string;
}

export type Answer = { data: unknown; error: unknown };
export type ServerPhase = 'prepare' | 'finalize' | 'abandon';

export interface ReversalCallDeps {
  context(): ReversalContext;
  rpc(name: string, args: Record<string, unknown>): Promise<Answer>;
  invokeFunction(name: string, body: Record<string, unknown>): Promise<Answer>;
  /** Makes sure of the anonymous database session; fails when none can be had. */
  ensureSession(): Promise<unknown>;
}

const TRANSPORT_UNAVAILABLE = 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE';

/**
 * The refund service's request for a phase of the job: "prepare" carries the
 * plan of terminal effects, "finalize" each effect's evidence (and throws
 * when an effect has not succeeded: nothing unproven is finalized).
 */
export function serverCallBody(job: RefundJob, phase: ServerPhase, context: ReversalContext): Record<string, unknown> {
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
  return body;
}

/** The code carried by a failed edge function call, read from its error's context. */
export async function edgeFailureDetail(error: unknown): Promise<string> {
  if (isEdgeTransportError(error)) return TRANSPORT_UNAVAILABLE;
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
        return fromRecord(JSON.parse(raw)) ?? (raw || TRANSPORT_UNAVAILABLE);
      } catch {
        return raw || TRANSPORT_UNAVAILABLE;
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
      return fromRecord(context.body) ?? fromRecord(context) ?? TRANSPORT_UNAVAILABLE;
    }
  } catch {
    return TRANSPORT_UNAVAILABLE;
  }
  return TRANSPORT_UNAVAILABLE;
}

export class ReversalCalls {
  constructor(private readonly deps: ReversalCallDeps) {}

  /** The device's and the staff member's proofs, as the database procedures take them. */
  credentials() {
    const context = this.deps.context();
    return {
      p_device_order_token: context.deviceOrderToken,
      p_operator_token: context.operatorToken,
      p_device_id: context.deviceId,
      p_staff_id: context.staffId,
    };
  }

  /** One phase of the job at the refund service; never throws for the service's or the network's failure. */
  async server(job: RefundJob, phase: ServerPhase): Promise<ServerAnswer> {
    const body = serverCallBody(job, phase, this.deps.context());
    try {
      await this.deps.ensureSession();
    } catch {
      return { answer: {}, detail: 'POS_AUTH_SESSION_UNAVAILABLE' };
    }
    try {
      const { data, error } = await this.deps.invokeFunction('kicc-cancel', body);
      const answer = isPlainObject(data) ? data : {};
      return { answer, detail: error ? await edgeFailureDetail(error) : null };
    } catch {
      return { answer: {}, detail: TRANSPORT_UNAVAILABLE };
    }
  }

  /** The order's database id: the argument when it is one, else the order that number names on the server; null when none. */
  async orderIdOf(orderId: string, storeId: string): Promise<string | null> {
    if (isUuid(orderId)) return orderId;
    const { data, error } = await this.deps.rpc('pos_read_order', { p_store_id: storeId, p_order_number: orderId, ...this.credentials() });
    if (error) console.warn('[POS refund recovery] order lookup by number failed', messageOf(error));
    return !error && isPlainObject(data) && isUuid(data.id) ? data.id : null;
  }

  /** The payment row the server keeps of the order. */
  readPayment(storeId: string, orderId: string): Promise<Answer> {
    return this.deps.rpc('pos_read_order_payment', { p_store_id: storeId, p_order_id: orderId, ...this.credentials() });
  }

  /** Gives the server a simple-pay approval the terminal gave too late. */
  recoverApproval(orderId: string, approval: { approvalNo: string; transactionId: string; transactionDate: string; amount: number }): Promise<Answer> {
    return this.deps.rpc('recover_kicc_terminal_approval', {
      p_store_id: this.deps.context().storeId,
      p_order_id: orderId,
      ...this.credentials(),
      p_device_type: 'pos',
      p_approval_no: approval.approvalNo,
      p_transaction_id: approval.transactionId,
      p_transaction_date: approval.transactionDate,
      p_amount: approval.amount,
    });
  }

  /** Tells headquarters of the jobs that need it; answers which it resolved. */
  syncAlerts(storeId: string, alerts: unknown[]): Promise<Answer> {
    return this.deps.rpc('pos_sync_refund_recovery_alerts', { p_store_id: storeId, p_alerts: alerts, ...this.credentials() });
  }
}
