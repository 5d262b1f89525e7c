import { beforeEach, describe, expect, it } from 'vitest';
import { canonicalJson } from '../journals/recordChecks';
import {
  applyPrepareExclusions,
  createRefundOutbox,
  isRefundJobDiscardable,
  LEGACY_REFUND_KEY,
  refundAlertRows,
  refundRequestFingerprint,
  resolvedRefundOperations,
  type NewRefundJob,
  type RefundEffect,
  type RefundJob,
} from './outbox';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const ORDER = '11111111-2222-4333-8444-555555555555';
const OPERATION = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee';

const card: RefundEffect = {
  id: 'd4:root',
  kind: 'card_d4',
  state: 'prepared',
  attempts: 0,
  card: { approvalNo: '30001234', transactionId: 'T-1', transactionDate: '261217', amount: 6000, paymentMethod: 'credit' },
};
const cash: RefundEffect = {
  id: 'cash:root:0',
  kind: 'cash_receipt_cancel',
  state: 'prepared',
  attempts: 0,
  cash: { approvalNo: 'C-1', transactionDate: '261217', amount: 6000, reason: '1', purpose: '00', mode: 'voluntary' },
};

async function newJob(overrides: Partial<NewRefundJob> = {}): Promise<NewRefundJob> {
  const serverRequest = { orderId: ORDER, mode: 'refund', reason: '파손', staffId: STORE, processedBy: '이서연' };
  return {
    operationId: OPERATION,
    orderId: ORDER,
    storeId: STORE,
    requestFingerprint: await refundRequestFingerprint(serverRequest),
    serverRequest,
    phase: 'local_prepared',
    effects: [card],
    ...overrides,
  };
}

// A journal that answers keys sorted, the way the native journal returns them.
function memoryJournal() {
  const state = { document: null as unknown, storage: window.localStorage, desktop: true, clock: Date.parse('2026-12-17T01:00:00Z') };
  const outbox = createRefundOutbox({
    load: async () => (state.document === null ? null : JSON.parse(canonicalJson(state.document))),
    write: async (document) => {
      state.document = JSON.parse(JSON.stringify(document));
    },
    clear: async () => {
      const had = state.document !== null;
      state.document = null;
      return had;
    },
    storage: () => state.storage,
    desktop: () => state.desktop,
    now: () => new Date((state.clock += 1000)),
  });
  return { state, outbox };
}

beforeEach(() => window.localStorage.clear());

describe('refund jobs', () => {
  it('answers the stored job for the same request, even after the journal reordered its keys, and refuses another request', async () => {
    const { outbox } = memoryJournal();
    const created = await outbox.createRefundJob(await newJob());
    expect(created).toMatchObject({ id: `pos:reversal:${ORDER}`, operationRef: 'eeeeeeee', version: 1 });
    await outbox.updateRefundJob(OPERATION, (job) => ({ ...job, phase: 'server_prepared' }));
    expect(await outbox.createRefundJob(await newJob())).toMatchObject({ phase: 'server_prepared' });
    await expect(outbox.createRefundJob(await newJob({ requestFingerprint: 'f'.repeat(64) }))).rejects.toThrow('REFUND_RECOVERY_OPERATION_CONFLICT');
  });

  it('keeps personal data out of the outbox', async () => {
    const { outbox } = memoryJournal();
    const phone = await newJob({ serverRequest: { orderId: ORDER, customerPhone: '01012345678' } });
    await expect(outbox.createRefundJob(phone)).rejects.toThrow('REFUND_RECOVERY_WAL_INVALID_WRITE');
    const identifier = await newJob({ effects: [{ ...cash, cash: { ...cash.cash!, identifier: '01012345678' } as never }] });
    await expect(outbox.createRefundJob(identifier)).rejects.toThrow('REFUND_RECOVERY_WAL_INVALID_WRITE');
  });

  it('guards identity fields, deletion before completion and discarding after dispatch', async () => {
    const { outbox, state } = memoryJournal();
    await outbox.createRefundJob(await newJob());
    await expect(outbox.updateRefundJob(OPERATION, (job) => ({ ...job, serverRequest: { other: true } }))).rejects.toThrow(
      'REFUND_RECOVERY_IMMUTABLE_FIELD_CHANGED',
    );
    await expect(outbox.updateRefundJob('00000000-0000-4000-8000-000000000000', (job) => job)).rejects.toThrow(
      'REFUND_RECOVERY_OPERATION_NOT_FOUND',
    );
    const dispatched = await outbox.updateRefundJob(OPERATION, (job) => ({
      ...job,
      phase: 'server_prepared',
      effects: [{ ...job.effects[0]!, attempts: 1, state: 'rejected' }],
    }));
    expect(isRefundJobDiscardable(dispatched)).toBe(false);
    await expect(outbox.discardRefundJob(OPERATION)).rejects.toThrow('REFUND_RECOVERY_DISCARD_AFTER_DISPATCH');
    await expect(outbox.deleteCompletedRefundJob(OPERATION)).rejects.toThrow('REFUND_RECOVERY_DELETE_BEFORE_COMPLETION');

    await outbox.updateRefundJob(OPERATION, (job) => ({
      ...job,
      phase: 'server_completed',
      effects: [{ ...job.effects[0]!, state: 'succeeded', evidence: { refundApprovalNo: '9' } }],
    }));
    await outbox.deleteCompletedRefundJob(OPERATION);
    expect(state.document).toBeNull();
  });

  it('marks an interrupted dispatch as unknown at start-up', async () => {
    const { outbox } = memoryJournal();
    await outbox.createRefundJob(await newJob());
    await outbox.updateRefundJob(OPERATION, (job) => ({
      ...job,
      phase: 'terminal_dispatch',
      effects: [{ ...job.effects[0]!, state: 'dispatching', attempts: 1, dispatchStartedAt: '2026-12-17T01:00:00Z' }],
    }));
    const [job] = await outbox.markInterruptedDispatches();
    expect(job).toMatchObject({
      phase: 'manual_review',
      lastErrorCode: 'TERMINAL_DISPATCH_OUTCOME_UNKNOWN',
      effects: [{ state: 'ambiguous', lastErrorCode: 'TERMINAL_DISPATCH_OUTCOME_UNKNOWN' }],
    });
  });

  it('settles a job with a stored record', async () => {
    const { outbox } = memoryJournal();
    await outbox.createRefundJob(await newJob());
    const settled = await outbox.settleRefundJob(OPERATION, 'ORDER_ALREADY_REFUNDED\n');
    expect(settled?.evidenceKey).toMatch(`${LEGACY_REFUND_KEY}:settled:${OPERATION}:`);
    expect(JSON.parse(window.localStorage.getItem(settled!.evidenceKey)!)).toMatchObject({ reasonCode: 'ORDER_ALREADY_REFUNDED ' });
    expect(await outbox.listRefundJobs()).toEqual([]);
    expect(await outbox.settleRefundJob(OPERATION, 'x')).toBeNull();
  });
});

describe('legacy copy and quarantine', () => {
  it('removes a legacy copy equal to the journal (whatever its key order) and refuses a different one', async () => {
    const { outbox, state } = memoryJournal();
    const job = await outbox.createRefundJob(await newJob());
    // The legacy copy keeps the keys in insertion order; the journal answers them sorted.
    window.localStorage.setItem(LEGACY_REFUND_KEY, JSON.stringify([job]));
    expect(await outbox.listRefundJobs()).toHaveLength(1);
    expect(window.localStorage.getItem(LEGACY_REFUND_KEY)).toBeNull();

    window.localStorage.setItem(LEGACY_REFUND_KEY, JSON.stringify([{ ...job, phase: 'server_prepared' }]));
    await expect(outbox.listRefundJobs()).rejects.toThrow('REFUND_RECOVERY_LEGACY_CONFLICT');
    state.desktop = false; // outside the shell there is no legacy copy
    expect(await outbox.listRefundJobs()).toHaveLength(1);
  });

  it('migrates a legacy copy when the journal holds nothing', async () => {
    const { outbox, state } = memoryJournal();
    const job = await outbox.createRefundJob(await newJob());
    state.document = null;
    window.localStorage.setItem(LEGACY_REFUND_KEY, JSON.stringify([job]));
    expect(await outbox.listRefundJobs()).toEqual([job]);
    expect(state.document).toMatchObject({ version: 1, operationId: 'refund-recovery-outbox-v1' });
  });

  it('quarantines an unreadable outbox, salvages the valid jobs and keeps no personal data in the snapshot', async () => {
    const { outbox, state } = memoryJournal();
    const good = await outbox.createRefundJob(await newJob());
    const second = { ...good, operationId: 'aaaaaaaa-bbbb-4ccc-8ddd-000000000002', operationRef: '00000002' };
    const bad = { ...good, operationId: 'aaaaaaaa-bbbb-4ccc-8ddd-000000000003', serverRequest: { customerPhone: '01012345678' } };
    state.document = { version: 1, operationId: 'refund-recovery-outbox-v1', jobs: [good, bad, second] };

    const answer = await outbox.quarantineUnreadableOutbox();
    expect(answer).toMatchObject({ code: 'REFUND_RECOVERY_WAL_CORRUPTED', quarantined: true, salvagedJobs: 2, droppedJobs: 1 });
    const stored = window.localStorage.getItem(answer!.evidenceKey!)!;
    expect(stored).not.toContain('01012345678');
    expect(JSON.parse(stored).snapshot.jobs).toHaveLength(3);
    expect(await outbox.listRefundJobs()).toHaveLength(2);
    expect(await outbox.quarantineUnreadableOutbox()).toBeNull();
  });
});

describe('pure rules', () => {
  it('fingerprints a request without the proofs and in any key order', async () => {
    const base = { orderId: ORDER, mode: 'refund', reason: '파손', amount: 3000 };
    const same = await refundRequestFingerprint({ amount: 3000, reason: '파손', mode: 'refund', orderId: ORDER, operatorToken: 't', processedBy: 'x' });
    expect(same).toBe(await refundRequestFingerprint(base));
    expect(same).toMatch(/^[0-9a-f]{64}$/);
    expect(await refundRequestFingerprint({ ...base, amount: 3001 })).not.toBe(same);
  });

  it('drops cash receipt cancellations the service already did, and only those', () => {
    const exclusion = { effectId: 'cash:root:0', kind: 'cash_receipt_cancel', amount: 6000, sourceApprovalNo: 'C-1', sourceTransactionDate: '261217' };
    expect(applyPrepareExclusions([card, cash], [exclusion])).toEqual({ ok: true, effects: [card] });
    expect(applyPrepareExclusions([card, cash], null)).toMatchObject({ error: 'REFUND_PREPARE_EXCLUSIONS_MISSING_OR_MALFORMED' });
    expect(applyPrepareExclusions([card, cash], [{ ...exclusion, amount: 5000 }])).toMatchObject({ error: 'REFUND_PREPARE_EXCLUSION_SOURCE_MISMATCH' });
    expect(applyPrepareExclusions([card, { ...cash, attempts: 1 }], [exclusion])).toMatchObject({
      error: 'REFUND_PREPARE_EXCLUSION_AFTER_TERMINAL_DISPATCH',
    });
  });

  it('reports jobs in review to the head office and checks its answer', () => {
    const job = { operationId: OPERATION, orderId: ORDER, phase: 'server_prepared', effects: [{ ...card, state: 'ambiguous', lastErrorCode: 'T\nX' }] } as RefundJob;
    expect(refundAlertRows([job, { ...job, effects: [card] }])).toEqual([
      { operation_id: OPERATION, order_id: ORDER, phase: 'server_prepared', last_error_code: 'T X' },
    ]);
    expect(resolvedRefundOperations({ ok: true, resolved_operation_ids: [OPERATION, OPERATION] }, [OPERATION])).toEqual([OPERATION]);
    expect(() => resolvedRefundOperations({ ok: true, resolved_operation_ids: [ORDER] }, [OPERATION])).toThrow('REFUND_RECOVERY_SYNC_OPERATION_MISMATCH');
    expect(() => resolvedRefundOperations({ ok: false }, [OPERATION])).toThrow('REFUND_RECOVERY_SYNC_RESPONSE_INVALID');
  });
});
