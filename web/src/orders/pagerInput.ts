// The pager number a staff member enters after a paid counter order: the
// pending input that survives a restart, the store's pager flag, and the
// save of the number (online through the database, offline into the queued
// order). A failed save never repeats the payment or the order; only the
// number is asked again.
import { readLocal, writeLocal } from '../browser/storage';
import { isPlainObject } from '../rules/values';
import { isUuid } from '../rules/ids';

export const PAGER_INPUT_ERROR = '1~9999 사이의 정수를 입력하세요.';
export const PAGER_SAVE_RETRY = '결제와 주문은 완료되었습니다. 재결제하지 마세요. 번호 저장만 다시 시도하세요.';
export const STORE_CONTEXT_MISMATCH = 'STORE_CONTEXT_MISMATCH';
export const POS_OPERATOR_PROOF_REQUIRED = 'POS_OPERATOR_PROOF_REQUIRED';
export const PAGER_DISABLED_PENDING_PRESERVED = 'PAGER_DISABLED_PENDING_PRESERVED';
export const BELL_SAVE_FAILED = 'BELL_SAVE_FAILED';

export interface PendingPagerInput {
  storeId: string;
  /** The database id, or the client order id of an offline order. */
  orderId: string;
  orderNumber: string;
  offline: boolean;
}

const pendingKey = (storeId: string) => `pos_vibration_bell_pending:${storeId}`;
const flagKey = (storeId: string) => `pos_pager_enabled:${storeId}`;

export function storePendingPagerInput(input: PendingPagerInput): void {
  writeLocal(pendingKey(input.storeId), JSON.stringify(input));
}

export function removePendingPagerInput(storeId: string): void {
  try {
    localStorage.removeItem(pendingKey(storeId));
  } catch {
    // A stale record is shown once more and completed again; nothing is paid twice.
  }
}

/** The pending input of this store to show again after a restart: a paid order whose number is missing. */
export function readPendingPagerInput(storeId: string): PendingPagerInput | null {
  try {
    const parsed: unknown = JSON.parse(readLocal(pendingKey(storeId)) ?? 'null');
    if (!isPlainObject(parsed) || parsed.storeId !== storeId || !isUuid(parsed.orderId) || typeof parsed.orderNumber !== 'string') return null;
    return { storeId, orderId: parsed.orderId, orderNumber: parsed.orderNumber, offline: parsed.offline === true };
  } catch {
    return null;
  }
}

export const cachedPagerFlag = (storeId: string) => readLocal(flagKey(storeId)) === '1';
export const cachePagerFlag = (storeId: string, on: boolean) => void writeLocal(flagKey(storeId), on ? '1' : '0');

export interface PagerSaveContext {
  storeId: string | null;
  staffId: string | null;
  operatorToken: string | null;
  operatorExpiresAt: string | null;
  deviceOrderToken: string | null;
  deviceId: string;
  /** Reads the store's pager flag afresh; null when it could not be read. */
  readPagerFlag(storeId: string): Promise<boolean | null>;
  rpc: ((name: string, args: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>) | null;
  setOfflinePagerNumber(storeId: string, orderId: string, number: number | null): Promise<void>;
}

/** Saves the number (or no number) of the pending input; fails with the reason, leaving the input pending. */
export async function savePagerNumber(pending: PendingPagerInput, number: number | null, context: PagerSaveContext): Promise<void> {
  if (pending.storeId !== context.storeId) throw new Error(STORE_CONTEXT_MISMATCH);
  const expires = context.operatorExpiresAt ? Date.parse(context.operatorExpiresAt) : NaN;
  if (!context.staffId || !context.operatorToken || !(expires > Date.now())) throw new Error(POS_OPERATOR_PROOF_REQUIRED);
  const flag = (await context.readPagerFlag(pending.storeId)) ?? cachedPagerFlag(pending.storeId);
  if (!flag) throw new Error(PAGER_DISABLED_PENDING_PRESERVED);
  if (pending.offline) {
    await context.setOfflinePagerNumber(pending.storeId, pending.orderId, number);
    return;
  }
  if (number === null) return;
  if (!context.rpc) throw new Error(STORE_CONTEXT_MISMATCH);
  const { data, error } = await context.rpc('terminal_set_pager_number', {
    p_store_id: pending.storeId,
    p_order_id: pending.orderId,
    p_pager_number: number,
    p_device_order_token: context.deviceOrderToken,
    p_operator_token: context.operatorToken,
    p_device_id: context.deviceId,
    p_staff_id: context.staffId,
  });
  const saved =
    !error && isPlainObject(data) && data.success === true && data.pager_number === number && data.table_number === String(number);
  if (!saved) throw new Error(BELL_SAVE_FAILED);
}
