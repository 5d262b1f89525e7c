// Jobs and parts for the tests of the reversal's parts: a card cancellation
// and a cash receipt cancellation as the plan makes them, a job holding them,
// the real outbox over a document in memory, and calls to a fake service.
import { vi } from 'vitest';
import { createRefundOutbox, REFUND_OUTBOX_ID, type RefundEffect, type RefundJob, type RefundOutbox } from './outbox';
import { RefundJobs } from './refundJobs';
import { ReversalCalls, type Answer, type ReversalContext } from './reversalCalls';

export const TEST_STORE = '5b1c0de0-0000-4000-8000-000000000001';
export const TEST_ORDER = '11111111-2222-4333-8444-555555555555';
export const TEST_STAFF = '5b1c0de0-0000-4000-8000-0000000000a2';
export const TEST_OPERATION = '0f0e0d0c-0000-4000-8000-00000000abcd';
export const TEST_START = Date.parse('2026-12-17T01:00:00Z');

export const testContext: ReversalContext = { storeId: TEST_STORE, deviceOrderToken: 'dev', operatorToken: 'op', deviceId: 'pos-1', staffId: TEST_STAFF, staffName: '이서연' };

export const cardEffect = (fields: Partial<RefundEffect> = {}): RefundEffect => ({
  id: 'd4:root',
  kind: 'card_d4',
  state: 'prepared',
  attempts: 0,
  card: { approvalNo: '30001234', transactionId: 'T-1', transactionDate: '261217095000', amount: 6000, paymentMethod: 'credit' },
  ...fields,
});

export const cashEffect = (fields: Partial<RefundEffect> = {}): RefundEffect => ({
  id: 'cash:root:0',
  kind: 'cash_receipt_cancel',
  state: 'prepared',
  attempts: 0,
  cash: { approvalNo: 'C-1', transactionDate: '261217', amount: 6000, reason: '1', purpose: '00', mode: 'regular' },
  ...fields,
});

export const succeededEffect = (fields: Partial<RefundEffect> = {}): RefundEffect =>
  cardEffect({ state: 'succeeded', attempts: 1, evidence: { refundApprovalNo: '90001111', refundTransactionId: 'T-9' }, ...fields });

export const testJob = (fields: Partial<RefundJob> = {}): RefundJob => ({
  version: 1,
  id: `pos:reversal:${TEST_ORDER}`,
  operationId: TEST_OPERATION,
  operationRef: TEST_OPERATION.slice(-8),
  orderId: TEST_ORDER,
  storeId: TEST_STORE,
  requestFingerprint: 'a'.repeat(64),
  serverRequest: { orderId: TEST_ORDER, mode: 'refund', staffId: TEST_STAFF, reason: '품질불만' },
  phase: 'server_prepared',
  effects: [cardEffect()],
  createdAt: '2026-12-17T00:59:00.000Z',
  updatedAt: '2026-12-17T00:59:00.000Z',
  ...fields,
});

/** The real outbox over one document in memory, holding `jobs` to begin with. */
export function memoryOutbox(jobs: RefundJob[] = []): RefundOutbox {
  let document: unknown = jobs.length > 0 ? { version: 1, operationId: REFUND_OUTBOX_ID, jobs: structuredClone(jobs) } : null;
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
    now: () => new Date(TEST_START),
  });
}

/** Calls to a fake refund service answering `phases` (a prepare, finalize and abandon answer each), with every body sent. */
export function testCalls(phases: Partial<Record<'prepare' | 'finalize' | 'abandon', Answer>> = {}, rpc: (name: string, args: Record<string, unknown>) => Promise<Answer> = async () => ({ data: null, error: null })) {
  const bodies: Record<string, unknown>[] = [];
  const deps = {
    context: () => testContext,
    rpc: vi.fn(rpc),
    ensureSession: vi.fn(async () => ({})),
    invokeFunction: vi.fn(async (_name: string, body: Record<string, unknown>) => {
      bodies.push(body);
      return phases[body.phase as 'prepare'] ?? { data: { success: true }, error: null };
    }),
  };
  return { calls: new ReversalCalls(deps), deps, bodies };
}

/** The jobs part over a memory outbox holding `jobs`, with the evidence codes it journaled. */
export function testJobs(jobs: RefundJob[] = [], phases: Parameters<typeof testCalls>[0] = {}) {
  const outbox = memoryOutbox(jobs);
  const evidence: string[] = [];
  const service = testCalls(phases);
  const refundJobs = new RefundJobs({ outbox, recordEvidence: (code) => evidence.push(code) }, service.calls);
  return { outbox, evidence, jobs: refundJobs, ...service };
}
