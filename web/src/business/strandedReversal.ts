// Cancels card approvals that the terminal granted for sales that never became
// orders, when the server asks for it: one approval per pass, only while the
// terminal has been quiet, never the same operation more often than every 30
// minutes, and never an approval that was already reversed.
import { listStrandedApprovalCandidates, pruneRecoveryArchive, strandedApprovalId, type StrandedCandidate } from '../journals/recoveryArchive';
import { cancelTerminalPayment } from '../native/terminal';
import { isTerminalIdle } from '../native/terminalActivity';
import type { PaymentResult } from '../native/types';
import { isFiniteNumber, isPlainObject } from '../rules/values';

export const ATTEMPTS_KEY = 'pos_stranded_reversal_attempts_v1';
export const REVERSED_KEY = 'pos_stranded_reversed_approvals_v1';
export const RETRY_AFTER_MS = 30 * 60_000;
export const MEMORY_KEEP_MS = 3_456_000_000;
export const TERMINAL_QUIET_MS = 90_000;
const MESSAGE_LIMIT = 512;

export interface ReversalContext {
  rpc(name: string, args: Record<string, unknown>): PromiseLike<{ data: unknown; error: unknown }>;
  storeId: string;
  deviceOrderToken: string;
  deviceId: string;
}

export interface ReversalDeps {
  listCandidates(ids: readonly string[]): Promise<StrandedCandidate[]>;
  prune(ids: readonly string[]): Promise<unknown>;
  cancel(target: StrandedCandidate['target']): Promise<PaymentResult>;
  isIdle(quietMs: number): boolean;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  now(): number;
}

const pageDeps = (): ReversalDeps => ({
  listCandidates: listStrandedApprovalCandidates,
  prune: pruneRecoveryArchive,
  cancel: (t) => cancelTerminalPayment(t.approvalNo, t.transactionId, t.transactionDate, t.amount, t.paymentMethod),
  isIdle: (quietMs) => isTerminalIdle(quietMs),
  storage: localStorage,
  now: Date.now,
});

type Memory = Record<string, number>;

function readMemory(storage: ReversalDeps['storage'], key: string): Memory {
  try {
    const value: unknown = JSON.parse(storage.getItem(key) ?? '{}');
    if (!isPlainObject(value)) return {};
    return Object.fromEntries(Object.entries(value).filter(([, time]) => isFiniteNumber(time))) as Memory;
  } catch {
    return {};
  }
}

function writeMemory(storage: ReversalDeps['storage'], key: string, memory: Memory, now: number) {
  const kept = Object.fromEntries(Object.entries(memory).filter(([, time]) => now - time <= MEMORY_KEEP_MS));
  try {
    storage.setItem(key, JSON.stringify(kept));
  } catch {
    // A full or blocked storage only costs an earlier retry.
  }
}

const cut = (text: string) => text.slice(0, MESSAGE_LIMIT);

/** The message reported for a refused cancellation. */
export function refusalMessage(answer: unknown): string {
  const source = isPlainObject(answer) ? answer : {};
  const parts = [source.error_code, source.message].filter((part): part is string => typeof part === 'string' && part !== '');
  return parts.length > 0 ? cut(parts.join(':')) : 'D4_REJECTED';
}

let running = false;

/** One reversal pass for the operations the server named; answers when it ends and never fails. */
export async function reverseStrandedApprovals(context: ReversalContext, operationIds: readonly string[], deps: ReversalDeps = pageDeps()): Promise<void> {
  if (running || operationIds.length === 0) return;
  running = true;
  try {
    const report = async (operationId: string, reversed: boolean, message: string | null) => {
      const { data, error } = await context.rpc('pos_record_stranded_approval_reversal', {
        p_store_id: context.storeId,
        p_device_order_token: context.deviceOrderToken,
        p_device_id: context.deviceId,
        p_operation_id: operationId,
        p_reversed: reversed,
        p_message: message,
      });
      return !error && isPlainObject(data) && data.success === true;
    };
    const candidates = await deps.listCandidates(operationIds);
    if (candidates.length === 0) return;
    const reversed = readMemory(deps.storage, REVERSED_KEY);
    const attempts = readMemory(deps.storage, ATTEMPTS_KEY);
    for (const candidate of candidates) {
      if (reversed[strandedApprovalId(candidate.target)] === undefined) continue;
      if (await report(candidate.operationId, true, 'DUPLICATE_OF_REVERSED_APPROVAL')) await deps.prune([candidate.operationId]);
    }
    const now = deps.now();
    const chosen = candidates.find(
      (candidate) =>
        reversed[strandedApprovalId(candidate.target)] === undefined &&
        now - (attempts[candidate.operationId] ?? -Infinity) >= RETRY_AFTER_MS,
    );
    if (!chosen || !deps.isIdle(TERMINAL_QUIET_MS)) return;
    attempts[chosen.operationId] = now;
    writeMemory(deps.storage, ATTEMPTS_KEY, attempts, now);
    let answer: PaymentResult;
    try {
      answer = await deps.cancel(chosen.target);
    } catch (failure) {
      await report(chosen.operationId, false, cut(`D4_EXCEPTION:${failure instanceof Error ? failure.message : String(failure)}`));
      return;
    }
    if (isPlainObject(answer) && answer.success === true) {
      reversed[strandedApprovalId(chosen.target)] = deps.now();
      writeMemory(deps.storage, REVERSED_KEY, reversed, deps.now());
      if (await report(chosen.operationId, true, null)) await deps.prune([chosen.operationId]);
    } else {
      await report(chosen.operationId, false, refusalMessage(answer));
    }
  } catch (failure) {
    console.warn('[POS] stranded approval reversal skipped', failure);
  } finally {
    running = false;
  }
}
