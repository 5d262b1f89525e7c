// Where the update keeps what must outlive a start: the start count of the
// update found and the record of the install begun. Storage failures are
// ignored: the update goes on without them.
import { readLocal, removeLocal, writeLocal } from '../browser/storage';
import { readAttempts, readHealth, type UpdateAttempts, type UpdateHealth } from './updateRules';

export const UPDATE_ATTEMPTS_KEY = 'pos_update_attempts';
export const UPDATE_HEALTH_KEY = 'pos_update_health';

function readJson(key: string): unknown {
  const text = readLocal(key);
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function loadAttempts(): UpdateAttempts | null {
  return readAttempts(readJson(UPDATE_ATTEMPTS_KEY));
}

export function saveAttempts(attempts: UpdateAttempts): void {
  writeLocal(UPDATE_ATTEMPTS_KEY, JSON.stringify(attempts));
}

export function removeAttempts(): void {
  removeLocal(UPDATE_ATTEMPTS_KEY);
}

/** The install record; 'unreadable' when a value is stored that is none. */
export function loadHealth(): UpdateHealth | 'unreadable' | null {
  const value = readJson(UPDATE_HEALTH_KEY);
  if (value === null) return null;
  return readHealth(value) ?? 'unreadable';
}

export function saveHealth(health: UpdateHealth): void {
  writeLocal(UPDATE_HEALTH_KEY, JSON.stringify(health));
}

export function removeHealth(): void {
  removeLocal(UPDATE_HEALTH_KEY);
}
