// The refund recovery outbox: every unfinished refund as a job in the terminal
// journal (scope "refund"), with one effect per terminal action and its
// evidence, so that a refund interrupted anywhere can be resumed without a
// second cancellation at the terminal. The native side writes a card
// cancellation's outcome into the same record, so every change reads the
// record again before it writes.
import { isDesktopShell } from '../native/bridge';
import { clearTerminalWal, loadTerminalWal, writeTerminalWal } from '../journals/terminalJournal';
import { canonicalJson, isRecord, isUuid } from '../journals/recordChecks';
import { createSerialChain } from '../journals/serialChain';
import { localStorageOrNull } from '../browser/storage';
import type { EffectState, RefundEvidence } from './outcomeRules';

export const REFUND_OUTBOX_ID = 'refund-recovery-outbox-v1';
export const LEGACY_REFUND_KEY = 'mirelund_pos_refund_recovery_wal_v1';
const SCOPE = 'refund' as const;

export type RefundPhase = 'local_prepared' | 'server_prepared' | 'terminal_dispatch' | 'server_pending' | 'server_completed' | 'manual_review';
const PHASES: readonly RefundPhase[] = ['local_prepared', 'server_prepared', 'terminal_dispatch', 'server_pending', 'server_completed', 'manual_review'];
const EFFECT_STATES: readonly EffectState[] = ['prepared', 'dispatching', 'succeeded', 'rejected', 'ambiguous'];

export interface CardCancel {
  approvalNo: string;
  transactionId: string;
  transactionDate: string;
  amount: number;
  paymentMethod: 'credit' | 'easy';
}

export interface CashReceiptCancel {
  approvalNo: string;
  transactionDate: string;
  amount: number;
  reason: '1' | '2' | '3';
  purpose: '00' | '01';
  mode: 'regular' | 'voluntary';
}

export interface RefundEffect {
  id: string;
  kind: 'card_d4' | 'cash_receipt_cancel';
  state: EffectState;
  attempts: number;
  card?: CardCancel;
  cash?: CashReceiptCancel;
  evidence?: RefundEvidence;
  lastErrorCode?: string;
  dispatchStartedAt?: string;
  succeededAt?: string;
  uncertainBefore?: boolean;
}

export interface RefundJob {
  version: 1;
  id: string;
  operationId: string;
  operationRef: string;
  orderId: string;
  storeId: string;
  requestFingerprint: string;
  serverRequest: Record<string, unknown>;
  phase: RefundPhase;
  completionSource?: 'hq_resolution';
  effects: RefundEffect[];
  createdAt: string;
  updatedAt: string;
  lastErrorCode?: string;
}

/** What a caller gives to create a job; the outbox completes the rest. */
export type NewRefundJob = Omit<RefundJob, 'version' | 'id' | 'operationRef' | 'createdAt' | 'updatedAt'>;

// ------------------------------------------------------------ personal data

const PERSONAL_KEYS = new Set([
  'phone', 'phonenumber', 'mobile', 'mobilenumber', 'rrn', 'ssn', 'residentnumber', 'residentregistrationnumber',
  'businessnumber', 'businessregistrationnumber', 'taxid', 'personalnumber', 'customerphone', 'customerphonenumber',
]);
const CASH_RECEIPT_PERSONAL = ['phone', 'mobile', 'resident', 'rrn', 'ssn', 'tax', 'business', 'customer', 'personal'];

/** Whether a key names personal data: its letters and digits, lower-cased, are checked. */
export function isPersonalKey(key: string): boolean {
  const name = key.replace(/[^A-Za-z0-9]/g, '').toLowerCase();
  if (name.includes('identifier') || PERSONAL_KEYS.has(name)) return true;
  return name.includes('cashreceipt') && CASH_RECEIPT_PERSONAL.some((word) => name.includes(word));
}

/** Whether the value holds personal data; an object met twice (shared or circular) counts as holding it. */
export function containsPersonalData(value: unknown, seen = new Set<object>()): boolean {
  if (value === null || typeof value !== 'object') return false;
  if (seen.has(value)) return true;
  seen.add(value);
  if (Array.isArray(value)) return value.some((item) => containsPersonalData(item, seen));
  return Object.entries(value).some(([key, item]) => isPersonalKey(key) || containsPersonalData(item, seen));
}

/** A copy without personal keys; an object met a second time is left out. */
export function redactPersonalData(value: unknown, seen = new Set<object>()): unknown {
  if (value === null || typeof value !== 'object') return value;
  if (seen.has(value)) return null;
  seen.add(value);
  if (Array.isArray(value)) return value.map((item) => redactPersonalData(item, seen));
  const copy: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value)) if (!isPersonalKey(key)) copy[key] = redactPersonalData(item, seen);
  return copy;
}

// ------------------------------------------------------------------ checks

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';
const isOptionalText = (value: unknown) => value === undefined || typeof value === 'string';
const isDate = (value: unknown) => typeof value === 'string' && Number.isFinite(Date.parse(value));
const isOptionalDate = (value: unknown) => value === undefined || isDate(value);
const isPositive = (value: unknown) => typeof value === 'number' && Number.isFinite(value) && value > 0;

function isCard(value: unknown): value is CardCancel {
  return (
    isRecord(value) &&
    isText(value.approvalNo) &&
    isText(value.transactionId) &&
    isText(value.transactionDate) &&
    isPositive(value.amount) &&
    (value.paymentMethod === 'credit' || value.paymentMethod === 'easy')
  );
}

function isCash(value: unknown): value is CashReceiptCancel {
  return (
    isRecord(value) &&
    isText(value.approvalNo) &&
    isText(value.transactionDate) &&
    isPositive(value.amount) &&
    ['1', '2', '3'].includes(value.reason as string) &&
    (value.purpose === '00' || value.purpose === '01') &&
    (value.mode === 'regular' || value.mode === 'voluntary') &&
    !('identifier' in value)
  );
}

function isEvidence(value: unknown): value is RefundEvidence {
  return isRecord(value) && isText(value.refundApprovalNo) && isOptionalText(value.refundTransactionId) && isOptionalText(value.refundTransactionDate);
}

export function isRefundEffect(value: unknown): value is RefundEffect {
  if (!isRecord(value) || !isText(value.id)) return false;
  if (!EFFECT_STATES.includes(value.state as EffectState)) return false;
  if (!Number.isSafeInteger(value.attempts) || (value.attempts as number) < 0) return false;
  if (value.kind === 'card_d4') {
    if (!isCard(value.card) || value.cash !== undefined) return false;
  } else if (value.kind === 'cash_receipt_cancel') {
    if (!isCash(value.cash) || value.card !== undefined) return false;
  } else return false;
  if (value.evidence !== undefined && !isEvidence(value.evidence)) return false;
  if (value.state === 'succeeded' && value.evidence === undefined) return false;
  if (!isOptionalText(value.lastErrorCode) || !isOptionalDate(value.dispatchStartedAt) || !isOptionalDate(value.succeededAt)) return false;
  return value.uncertainBefore === undefined || typeof value.uncertainBefore === 'boolean';
}

export function isRefundJob(value: unknown): value is RefundJob {
  if (!isRecord(value) || value.version !== 1) return false;
  if (!isUuid(value.operationId) || !isUuid(value.orderId) || !isUuid(value.storeId)) return false;
  if (value.id !== `pos:reversal:${value.orderId}` || value.operationRef !== value.operationId.slice(-8)) return false;
  if (typeof value.requestFingerprint !== 'string' || !/^[0-9a-f]{64}$/.test(value.requestFingerprint)) return false;
  if (!isRecord(value.serverRequest) || !PHASES.includes(value.phase as RefundPhase)) return false;
  if (value.completionSource !== undefined && !(value.completionSource === 'hq_resolution' && value.phase === 'server_completed')) return false;
  if (!Array.isArray(value.effects) || !value.effects.every(isRefundEffect)) return false;
  const effects = value.effects as RefundEffect[];
  if (new Set(effects.map((effect) => effect.id)).size !== effects.length) return false;
  if (!isDate(value.createdAt) || !isDate(value.updatedAt) || !isOptionalText(value.lastErrorCode)) return false;
  if (value.phase === 'local_prepared' && !effects.every((effect) => effect.state === 'prepared')) return false;
  const mustHaveSucceeded = value.phase === 'server_pending' || (value.phase === 'server_completed' && value.completionSource !== 'hq_resolution');
  if (mustHaveSucceeded && !effects.every((effect) => effect.state === 'succeeded')) return false;
  return !containsPersonalData(value.serverRequest) && !containsPersonalData(value.effects);
}

// ------------------------------------------------------------- fingerprint

const LEFT_OUT_OF_FINGERPRINT = new Set([
  'phase', 'operationId', 'requestFingerprint', 'originPlan', 'originEffects', 'preCancelledAtOrigin',
  'originRefundApprovalNo', 'originRefundTransactionId', 'originRefundTransactionDate', 'processedBy',
  'deviceOrderToken', 'operatorToken', 'deviceId', 'deviceType',
]);

function fingerprintForm(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(fingerprintForm);
  if (!isRecord(value)) return value;
  const form: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value)) {
    if (!LEFT_OUT_OF_FINGERPRINT.has(key) && item !== undefined) form[key] = fingerprintForm(item);
  }
  return form;
}

const toHex = (bytes: ArrayBuffer) => Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, '0')).join('');

/** SHA-256 of the request's canonical form (keys sorted, the proofs and phase fields left out). */
export async function refundRequestFingerprint(request: Record<string, unknown>): Promise<string> {
  const text = canonicalJson(fingerprintForm(request));
  return toHex(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
}

// --------------------------------------------------------------- rules

const isUntouched = (effect: RefundEffect) =>
  effect.state === 'prepared' && effect.attempts === 0 && !effect.evidence && !effect.dispatchStartedAt && !effect.succeededAt;

export function isRefundJobDiscardable(job: RefundJob): boolean {
  if (job.effects.length === 0) return job.phase !== 'server_completed';
  return (job.phase === 'local_prepared' || job.phase === 'server_prepared') && job.effects.every(isUntouched);
}

export interface EffectSummary {
  effectId: string;
  kind: RefundEffect['kind'];
  amount: number;
  sourceApprovalNo: string;
  sourceTransactionId?: string;
  sourceTransactionDate: string;
}

export function refundEffectSummaries(job: Pick<RefundJob, 'effects'>): EffectSummary[] {
  return job.effects.map((effect) =>
    effect.card
      ? {
          effectId: effect.id,
          kind: effect.kind,
          amount: effect.card.amount,
          sourceApprovalNo: effect.card.approvalNo,
          sourceTransactionId: effect.card.transactionId,
          sourceTransactionDate: effect.card.transactionDate,
        }
      : {
          effectId: effect.id,
          kind: effect.kind,
          amount: effect.cash?.amount ?? 0,
          sourceApprovalNo: effect.cash?.approvalNo ?? '',
          sourceTransactionDate: effect.cash?.transactionDate ?? '',
        },
  );
}

const EXCLUSION_KEYS = new Set(['effectId', 'kind', 'amount', 'sourceApprovalNo', 'sourceTransactionId', 'sourceTransactionDate']);

/** Drops the cash receipt cancellations the refund service already did itself. */
export function applyPrepareExclusions(
  effects: RefundEffect[],
  exclusions: unknown,
): { ok: true; effects: RefundEffect[] } | { ok: false; error: string } {
  const malformed = { ok: false as const, error: 'REFUND_PREPARE_EXCLUSIONS_MISSING_OR_MALFORMED' };
  if (!Array.isArray(exclusions)) return malformed;
  const ids = new Set<string>();
  for (const exclusion of exclusions) {
    if (!isRecord(exclusion) || Object.keys(exclusion).some((key) => !EXCLUSION_KEYS.has(key))) return malformed;
    const { effectId, kind, amount, sourceApprovalNo, sourceTransactionId, sourceTransactionDate } = exclusion;
    if (!isText(effectId) || ids.has(effectId) || kind !== 'cash_receipt_cancel') return malformed;
    if (!Number.isSafeInteger(amount) || (amount as number) <= 0 || !isText(sourceApprovalNo) || !isText(sourceTransactionDate)) return malformed;
    if (sourceTransactionId !== undefined && !isText(sourceTransactionId)) return malformed;
    ids.add(effectId);
  }
  for (const exclusion of exclusions as Record<string, unknown>[]) {
    const effect = effects.find((candidate) => candidate.id === exclusion.effectId);
    if (!effect || effect.kind !== 'cash_receipt_cancel' || !effect.cash) return { ok: false, error: 'REFUND_PREPARE_EXCLUSION_SOURCE_MISMATCH' };
    if (!isUntouched(effect)) return { ok: false, error: 'REFUND_PREPARE_EXCLUSION_AFTER_TERMINAL_DISPATCH' };
    const same =
      effect.cash.amount === exclusion.amount &&
      effect.cash.approvalNo === exclusion.sourceApprovalNo &&
      effect.cash.transactionDate === exclusion.sourceTransactionDate &&
      exclusion.sourceTransactionId === undefined;
    if (!same) return { ok: false, error: 'REFUND_PREPARE_EXCLUSION_SOURCE_MISMATCH' };
  }
  return { ok: true, effects: effects.filter((effect) => !ids.has(effect.id)) };
}

// ------------------------------------------------------ head office report

const cleanCode = (code: string | undefined) => {
  const text = (code ?? '').replace(/[\u0000-\u001f\u007f]/g, ' ').trim().slice(0, 160);
  return text === '' ? null : text;
};

export const jobNeedsHeadOffice = (job: RefundJob) =>
  job.phase === 'manual_review' ||
  job.effects.some((effect) => effect.state === 'ambiguous' || (effect.uncertainBefore === true && effect.state !== 'succeeded'));

export interface RefundAlertRow {
  operation_id: string;
  order_id: string;
  phase: RefundPhase;
  last_error_code: string | null;
}

export function refundAlertRows(jobs: readonly RefundJob[]): RefundAlertRow[] {
  return jobs.filter(jobNeedsHeadOffice).map((job) => {
    const code =
      job.lastErrorCode ??
      job.effects.find((effect) => effect.state === 'ambiguous')?.lastErrorCode ??
      job.effects.find((effect) => effect.uncertainBefore === true && effect.state !== 'succeeded')?.lastErrorCode;
    return { operation_id: job.operationId, order_id: job.orderId, phase: job.phase, last_error_code: cleanCode(code) };
  });
}

/** The operations the head office resolved, checked against those sent. */
export function resolvedRefundOperations(response: unknown, sentIds: readonly string[]): string[] {
  if (!isRecord(response) || response.ok !== true || !Array.isArray(response.resolved_operation_ids)) {
    throw new Error('REFUND_RECOVERY_SYNC_RESPONSE_INVALID');
  }
  const ids = response.resolved_operation_ids as unknown[];
  if (!ids.every((id) => isUuid(id) && sentIds.includes(id))) throw new Error('REFUND_RECOVERY_SYNC_OPERATION_MISMATCH');
  return [...new Set(ids as string[])];
}

// ----------------------------------------------------------------- storage

export interface RefundOutboxDeps {
  load(): Promise<unknown>;
  write(document: object): Promise<void>;
  clear(): Promise<boolean>;
  /** The local storage holding the legacy copy and the evidence entries; null when it cannot be used. */
  storage(): Storage | null;
  desktop(): boolean;
  now(): Date;
}

const journalDeps: RefundOutboxDeps = {
  load: () => loadTerminalWal(SCOPE),
  write: (document) => writeTerminalWal(SCOPE, document),
  clear: () => clearTerminalWal(SCOPE, REFUND_OUTBOX_ID),
  storage: localStorageOrNull,
  desktop: isDesktopShell,
  now: () => new Date(),
};

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));
const fail = (code: string): never => {
  throw new Error(code);
};
const passOr = (failure: unknown, prefixes: string[], code: string): never => {
  const text = failureText(failure);
  throw new Error(prefixes.some((prefix) => text.startsWith(prefix)) ? text : code);
};

/** The effect fields that identify a planned effect, without its progress. */
function effectPlan(effect: RefundEffect) {
  const { state: _s, evidence: _e, attempts: _a, lastErrorCode: _l, dispatchStartedAt: _d, succeededAt: _t, uncertainBefore: _u, ...plan } = effect;
  return plan;
}

const deepCopy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
const controlFree = (text: string) => text.replace(/[\u0000-\u001f\u007f]/g, ' ');

export interface QuarantineAnswer {
  code: string;
  quarantined: boolean;
  salvagedJobs: number;
  droppedJobs: number;
  evidenceKey?: string;
}

const QUARANTINED_CODES = ['REFUND_RECOVERY_WAL_CORRUPTED', 'REFUND_RECOVERY_LEGACY_CONFLICT', 'REFUND_RECOVERY_LEGACY_CLEAR_FAILED'];

export function createRefundOutbox(deps: RefundOutboxDeps = journalDeps) {
  const chain = createSerialChain();

  function legacyStorage(): Storage | null {
    if (!deps.desktop()) return null;
    const storage = deps.storage();
    if (!storage) fail('REFUND_RECOVERY_LEGACY_STORAGE_UNAVAILABLE');
    return storage;
  }

  function parseLegacy(text: string): RefundJob[] {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return fail('REFUND_RECOVERY_WAL_CORRUPTED');
    }
    if (!Array.isArray(parsed) || !parsed.every(isRefundJob)) fail('REFUND_RECOVERY_WAL_CORRUPTED');
    return parsed as RefundJob[];
  }

  function removeLegacy(storage: Storage) {
    storage.removeItem(LEGACY_REFUND_KEY);
    if (storage.getItem(LEGACY_REFUND_KEY) !== null) fail('REFUND_RECOVERY_LEGACY_CLEAR_FAILED');
  }

  async function writeJobs(jobs: RefundJob[]): Promise<void> {
    try {
      if (!jobs.every(isRefundJob)) fail('REFUND_RECOVERY_WAL_INVALID_WRITE');
      if (jobs.length === 0) {
        if ((await deps.load()) !== null && !(await deps.clear())) fail('REFUND_RECOVERY_WAL_CLEAR_MISMATCH');
      } else {
        await deps.write({ version: 1, operationId: REFUND_OUTBOX_ID, jobs });
      }
      const storage = deps.desktop() ? deps.storage() : null;
      if (storage && storage.getItem(LEGACY_REFUND_KEY) !== null) removeLegacy(storage);
    } catch (failure) {
      passOr(failure, ['REFUND_RECOVERY_WAL_', 'REFUND_RECOVERY_LEGACY_'], 'REFUND_RECOVERY_WAL_WRITE_FAILED');
    }
  }

  async function readJobs(): Promise<RefundJob[]> {
    try {
      const document = await deps.load();
      const storage = legacyStorage();
      const legacyText = storage?.getItem(LEGACY_REFUND_KEY) ?? null;
      if (document !== null) {
        const valid =
          isRecord(document) &&
          document.version === 1 &&
          document.operationId === REFUND_OUTBOX_ID &&
          Array.isArray(document.jobs) &&
          document.jobs.every(isRefundJob);
        if (!valid) fail('REFUND_RECOVERY_WAL_CORRUPTED');
        const jobs = (document as { jobs: RefundJob[] }).jobs;
        if (storage && legacyText !== null) {
          // The native journal answers keys in its own order, so the two
          // copies are compared in one canonical form.
          if (canonicalJson(parseLegacy(legacyText)) !== canonicalJson(jobs)) fail('REFUND_RECOVERY_LEGACY_CONFLICT');
          removeLegacy(storage);
        }
        return jobs;
      }
      if (!storage || legacyText === null) return [];
      const jobs = parseLegacy(legacyText);
      if (jobs.length > 0) await deps.write({ version: 1, operationId: REFUND_OUTBOX_ID, jobs });
      removeLegacy(storage);
      return jobs;
    } catch (failure) {
      return passOr(failure, ['REFUND_RECOVERY_'], 'REFUND_RECOVERY_WAL_READ_FAILED');
    }
  }

  const stamp = () => deps.now().toISOString();

  function writeEvidence(key: string, value: object, mismatch: string, failed: string) {
    const text = JSON.stringify(value);
    try {
      const storage = deps.storage();
      if (!storage) throw new Error(failed);
      storage.setItem(key, text);
      if (storage.getItem(key) !== text) return mismatch;
    } catch {
      return failed;
    }
    return null;
  }

  return {
    listRefundJobs: () => chain(readJobs),

    createRefundJob: (job: NewRefundJob) =>
      chain(async () => {
        const jobs = await readJobs();
        const now = stamp();
        const complete = {
          ...job,
          version: 1 as const,
          id: `pos:reversal:${job.orderId}`,
          operationRef: job.operationId.slice(-8),
          createdAt: now,
          updatedAt: now,
        } as RefundJob;
        if (!isRefundJob(complete)) fail('REFUND_RECOVERY_WAL_INVALID_WRITE');
        const existing = jobs.find((candidate) => candidate.id === complete.id);
        if (existing) {
          const same =
            existing.operationId === complete.operationId &&
            existing.orderId === complete.orderId &&
            existing.storeId === complete.storeId &&
            existing.requestFingerprint === complete.requestFingerprint &&
            canonicalJson(existing.serverRequest) === canonicalJson(complete.serverRequest) &&
            canonicalJson(existing.effects.map(effectPlan)) === canonicalJson(complete.effects.map(effectPlan));
          if (!same) fail('REFUND_RECOVERY_OPERATION_CONFLICT');
          return existing;
        }
        await writeJobs([...jobs, complete]);
        return complete;
      }),

    updateRefundJob: (operationId: string, change: (job: RefundJob) => RefundJob) =>
      chain(async () => {
        const jobs = await readJobs();
        const index = jobs.findIndex((job) => job.operationId === operationId);
        const before = jobs[index];
        if (!before) return fail('REFUND_RECOVERY_OPERATION_NOT_FOUND');
        const next = { ...change(deepCopy(before)), updatedAt: stamp() };
        const immutable = ['id', 'operationId', 'orderId', 'storeId', 'requestFingerprint'] as const;
        if (
          immutable.some((key) => next[key] !== before[key]) ||
          canonicalJson(next.serverRequest) !== canonicalJson(before.serverRequest)
        ) {
          fail('REFUND_RECOVERY_IMMUTABLE_FIELD_CHANGED');
        }
        const updated = [...jobs];
        updated[index] = next;
        await writeJobs(updated);
        return next;
      }),

    deleteCompletedRefundJob: (operationId: string) =>
      chain(async () => {
        const jobs = await readJobs();
        const job = jobs.find((candidate) => candidate.operationId === operationId);
        if (!job) return;
        if (job.phase !== 'server_completed') fail('REFUND_RECOVERY_DELETE_BEFORE_COMPLETION');
        await writeJobs(jobs.filter((candidate) => candidate !== job));
      }),

    discardRefundJob: (operationId: string) =>
      chain(async () => {
        const jobs = await readJobs();
        const job = jobs.find((candidate) => candidate.operationId === operationId);
        if (!job) return;
        if (!isRefundJobDiscardable(job)) fail('REFUND_RECOVERY_DISCARD_AFTER_DISPATCH');
        await writeJobs(jobs.filter((candidate) => candidate !== job));
      }),

    settleRefundJob: (operationId: string, reasonCode: string) =>
      chain(async () => {
        const jobs = await readJobs();
        const job = jobs.find((candidate) => candidate.operationId === operationId);
        if (!job) return null;
        const now = stamp();
        const evidenceKey = `${LEGACY_REFUND_KEY}:settled:${operationId}:${now}`;
        const refused = writeEvidence(
          evidenceKey,
          { settledAt: now, reasonCode: controlFree(reasonCode).slice(0, 160), job },
          'REFUND_RECOVERY_SETTLE_EVIDENCE_MISMATCH',
          'REFUND_RECOVERY_SETTLE_EVIDENCE_FAILED',
        );
        if (refused) fail(refused);
        await writeJobs(jobs.filter((candidate) => candidate !== job));
        return { evidenceKey };
      }),

    markInterruptedDispatches: () =>
      chain(async () => {
        const jobs = await readJobs();
        let changed = false;
        const marked = jobs.map((job) => {
          if (!job.effects.some((effect) => effect.state === 'dispatching')) return job;
          changed = true;
          return {
            ...job,
            phase: 'manual_review' as const,
            lastErrorCode: 'TERMINAL_DISPATCH_OUTCOME_UNKNOWN',
            updatedAt: stamp(),
            effects: job.effects.map((effect) =>
              effect.state === 'dispatching'
                ? { ...effect, state: 'ambiguous' as const, lastErrorCode: 'TERMINAL_DISPATCH_OUTCOME_UNKNOWN' }
                : effect,
            ),
          };
        });
        if (changed) await writeJobs(marked);
        return marked;
      }),

    quarantineUnreadableOutbox: () =>
      chain(async (): Promise<QuarantineAnswer | null> => {
        let code: string;
        try {
          await readJobs();
          return null;
        } catch (failure) {
          code = failureText(failure);
        }
        const answer: QuarantineAnswer = { code, quarantined: false, salvagedJobs: 0, droppedJobs: 0 };
        if (!QUARANTINED_CODES.includes(code)) return answer;
        try {
          const document = await deps.load();
          const legacyRaw = deps.storage()?.getItem(LEGACY_REFUND_KEY) ?? null;
          let seen: unknown[] = [];
          if (isRecord(document) && Array.isArray(document.jobs)) seen = document.jobs;
          else if (legacyRaw !== null) {
            try {
              const parsed = JSON.parse(legacyRaw) as unknown;
              if (Array.isArray(parsed)) seen = parsed;
            } catch {
              seen = [];
            }
          }
          const kept: RefundJob[] = [];
          for (const job of seen) {
            if (isRefundJob(job) && !kept.some((other) => other.operationId === job.operationId)) kept.push(job);
          }
          const now = stamp();
          const evidenceKey = `${LEGACY_REFUND_KEY}:quarantine:${now}`;
          // The snapshot keeps what the outbox held, never the personal data
          // that made a job unreadable in the first place.
          let legacyValue: unknown = null;
          if (legacyRaw !== null) {
            try {
              legacyValue = JSON.stringify(redactPersonalData(JSON.parse(legacyRaw)));
            } catch {
              legacyValue = null;
            }
          }
          const refused = writeEvidence(
            evidenceKey,
            { quarantinedAt: now, code, snapshot: redactPersonalData(document), legacyRaw: legacyValue },
            'mismatch',
            'failed',
          );
          if (refused) return answer;
          if (kept.length > 0) await deps.write({ version: 1, operationId: REFUND_OUTBOX_ID, jobs: kept });
          else if (document !== null && !(await deps.clear())) fail('REFUND_RECOVERY_WAL_CLEAR_MISMATCH');
          const storage = deps.storage();
          if (storage) removeLegacy(storage);
          await readJobs();
          return { code, quarantined: true, evidenceKey, salvagedJobs: kept.length, droppedJobs: Math.max(0, seen.length - kept.length) };
        } catch (failure) {
          console.warn('[POS refund recovery] unreadable outbox quarantine delayed', code, failure instanceof Error ? failure.message : 'REFUND_RECOVERY_QUARANTINE_FAILED');
          return answer;
        }
      }),
  };
}

export type RefundOutbox = ReturnType<typeof createRefundOutbox>;

/** The outbox of this page, kept in the terminal journal. */
export const refundOutbox = createRefundOutbox();
