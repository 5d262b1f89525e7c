// The rules of a store pairing: what a stored or received pairing must look
// like, how a refused device credential is recognised, the pairing code and
// the answers of the recovery procedures.
import { errorCode, errorText } from '../db/errors';
import { isUuid } from '../rules/ids';
import { isPlainObject, textOf } from '../rules/values';

const DEVICE_ORDER_TOKEN = /^[0-9a-f]{64}$/i;

/** The device order token: 64 hexadecimal digits, either case. */
export function isDeviceOrderToken(value: unknown): value is string {
  return typeof value === 'string' && DEVICE_ORDER_TOKEN.test(value);
}

/** The database refused the device's credential for this store. */
export function isDeviceCredentialRejected(error: unknown): boolean {
  if (errorCode(error) !== '42501') return false;
  const text = errorText(error).toUpperCase();
  return text.includes('VALID_PAIRED_DEVICE_REQUIRED') || text.includes('STORE_CONTEXT_MISMATCH');
}

/** The order prefix of a pairing code: its first character after "MIR" (and a hyphen), "A" when none. */
export function orderPrefixOf(code: string): string {
  const rest = code.trim().replace(/^MIR-?/i, '');
  return rest ? rest.charAt(0).toUpperCase() : 'A';
}

// ---------------------------------------------------------------- code boxes

export const PAIRING_CODE_LENGTH = 6;
const CODE_CHARACTER = /[A-Z0-9]/;

/** What a box keeps of its new content: the last letter or digit, upper-cased, or nothing. */
export function boxCharacter(content: string): string {
  const characters = [...content.toUpperCase()].filter((character) => CODE_CHARACTER.test(character));
  return characters.at(-1) ?? '';
}

/** A pasted code: letters and digits only, upper-cased, without a leading "MIR"; its six boxes and the box to focus. */
export function pastedCode(text: string): { boxes: string[]; focus: number } {
  const cleaned = text.toUpperCase().replace(/[^A-Z0-9]/g, '').replace(/^MIR/, '');
  const boxes = Array.from({ length: PAIRING_CODE_LENGTH }, (_, index) => cleaned.charAt(index));
  return { boxes, focus: Math.min(cleaned.length, PAIRING_CODE_LENGTH - 1) };
}

// ---------------------------------------------------------------- recovery hint

export interface RecoveryStaff {
  id: string;
  name: string;
  role: 'owner' | 'manager';
}

export type LegacyUpgradeHint =
  | { kind: 'ready'; storeId: string; storeName: string; staff: RecoveryStaff[] }
  | { kind: 'ineligible' }
  | { kind: 'invalid' };

const trimmed = (value: unknown) => textOf(value).trim();

/** Judges the answer of the recovery hint against the store this device expects (if any). */
export function parseLegacyUpgradeHint(answer: unknown, expectedStoreId: string | null): LegacyUpgradeHint {
  if (!isPlainObject(answer)) return { kind: 'invalid' };
  if (answer.success !== true || answer.eligible !== true) {
    return answer.eligible === false ? { kind: 'ineligible' } : { kind: 'invalid' };
  }
  const storeId = trimmed(answer.store_id);
  const storeName = trimmed(answer.store_name);
  if (!isUuid(storeId) || (expectedStoreId && storeId !== expectedStoreId) || !storeName || !Array.isArray(answer.staff)) {
    return { kind: 'invalid' };
  }
  const staff: RecoveryStaff[] = [];
  for (const entry of answer.staff) {
    if (!isPlainObject(entry)) return { kind: 'invalid' };
    const id = trimmed(entry.id);
    const name = trimmed(entry.name);
    if (!isUuid(id) || !name || (entry.role !== 'owner' && entry.role !== 'manager')) return { kind: 'invalid' };
    if (staff.some((member) => member.id === id)) return { kind: 'invalid' };
    staff.push({ id, name, role: entry.role });
  }
  if (staff.length === 0) return { kind: 'ineligible' };
  return { kind: 'ready', storeId, storeName, staff };
}

const HANGUL_SYLLABLE = /[\uAC00-\uD7A3]/;

/** The text the recovery screen shows for a failed recovery. */
export function legacyUpgradeErrorText(failure: string): string {
  const text = failure.trim();
  const upper = text.toUpperCase();
  const has = (...words: string[]) => words.some((word) => upper.includes(word));
  if (has('INVALID_PIN', 'INVALID PIN', 'PIN_MISMATCH', 'STAFF NOT FOUND')) {
    return 'PIN 번호가 일치하지 않거나 관리자를 확인할 수 없습니다.';
  }
  if (has('LOCKED', 'RATE_LIMIT', 'TOO MANY FAILED PIN ATTEMPTS')) return 'PIN 인증 시도가 잠겼습니다. 잠시 후 다시 시도해 주세요.';
  if (has('STAFF', 'OWNER_OR_MANAGER')) return '현재 매장의 활성 점주 또는 매니저 계정을 확인해 주세요.';
  if (has('NOT_ELIGIBLE', 'LEGACY_TERMINAL')) return '자동 복구 대상 POS가 아닙니다. 새 연결코드를 사용해 주세요.';
  return HANGUL_SYLLABLE.test(text) ? text : 'PIN 인증에 실패했습니다. 관리자와 PIN을 확인해 주세요.';
}
