// The orders already announced and ticketed on this POS today, per store and
// Korea day, so that a restart neither rings nor tickets them again.
import { kstDateKey, addDaysToDateKey } from '../rules/kstDates';

const PREFIX = 'pos_notified_orders';
export const NOTIFIED_KEEP_DAYS = 7;

const keyOf = (storeId: string, now: number) => `${PREFIX}:${storeId}:${kstDateKey(now)}`;

function readKeys(storageKey: string): string[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(storageKey) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((key): key is string => typeof key === 'string') : [];
  } catch {
    return [];
  }
}

function change(storeId: string, orderKey: string, add: boolean, now: number): void {
  try {
    const storageKey = keyOf(storeId, now);
    const keys = readKeys(storageKey);
    const has = keys.includes(orderKey);
    if (has === add) return;
    localStorage.setItem(storageKey, JSON.stringify(add ? [...keys, orderKey] : keys.filter((key) => key !== orderKey)));
  } catch {
    // The memory is a convenience; a full or locked storage only means a second alert.
  }
}

export const hasNotifiedOrder = (storeId: string, orderKey: string, now = Date.now()) =>
  readKeys(keyOf(storeId, now)).includes(orderKey);
export const addNotifiedOrder = (storeId: string, orderKey: string, now = Date.now()) => change(storeId, orderKey, true, now);
export const removeNotifiedOrder = (storeId: string, orderKey: string, now = Date.now()) =>
  change(storeId, orderKey, false, now);

/** Drops the days older than a week, of every store. */
export function pruneNotifiedOrders(now = Date.now()): void {
  try {
    const oldest = addDaysToDateKey(kstDateKey(now), -NOTIFIED_KEEP_DAYS);
    const stale: string[] = [];
    for (let index = 0; index < localStorage.length; index += 1) {
      const key = localStorage.key(index);
      if (!key?.startsWith(`${PREFIX}:`)) continue;
      const day = key.slice(key.lastIndexOf(':') + 1);
      if (day < oldest) stale.push(key);
    }
    for (const key of stale) localStorage.removeItem(key);
  } catch {
    // Nothing to prune without storage.
  }
}
