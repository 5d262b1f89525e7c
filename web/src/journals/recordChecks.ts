// Checks that every journal record reader shares, the canonical JSON text and
// the fingerprint by which two pieces of payment evidence count as the same.
import { isUuid } from '../rules/ids';
import { isPlainObject } from '../rules/values';

export { isUuid };

export const MAX_AMOUNT = 2_147_483_647;

/** A non-null object that is not a list. */
export const isRecord = isPlainObject;

/** A text of 1 to `limit` characters. */
export function isBoundedText(value: unknown, limit = 1024): value is string {
  return typeof value === 'string' && value.length >= 1 && value.length <= limit;
}

/** A text with something other than blanks in it. */
export function isNonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

const VERSIONED_UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

/** A UUID whose version digit is 1 to 5 and whose variant digit is 8, 9, a or b. */
export function isVersionedUuid(value: unknown): value is string {
  return typeof value === 'string' && VERSIONED_UUID.test(value);
}

/** A text that parses as a date. */
export function isDateText(value: unknown): value is string {
  return typeof value === 'string' && Number.isFinite(Date.parse(value));
}

/** A safe integer from 1 to 2 147 483 647. */
export function isPositiveAmount(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 1 && (value as number) <= MAX_AMOUNT;
}

/** A safe integer from 0 to 2 147 483 647. */
export function isNonNegativeAmount(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0 && (value as number) <= MAX_AMOUNT;
}

/** A finite number above 0. */
export function isPositiveNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

/** Absent: undefined or null, the way optional members of a journal record are left out. */
export const isAbsent = (value: unknown): value is null | undefined => value === undefined || value === null;

/**
 * Object keys in the order of their UTF-16 code units. The order is fixed by
 * the keys alone, so a record fingerprinted on one machine gives the same
 * fingerprint on any other, whatever its language settings.
 */
export function compareKeys(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function canonical(value: unknown): string | undefined {
  const json = isRecord(value) && typeof value.toJSON === 'function' ? (value.toJSON as () => unknown)() : value;
  if (json === undefined || typeof json === 'function' || typeof json === 'symbol') return undefined;
  if (json === null || typeof json !== 'object') return JSON.stringify(json);
  if (Array.isArray(json)) return `[${json.map((item) => canonical(item) ?? 'null').join(',')}]`;
  const members: string[] = [];
  for (const key of Object.keys(json).sort(compareKeys)) {
    const text = canonical((json as Record<string, unknown>)[key]);
    // Members without a JSON value are left out, as JSON itself does.
    if (text !== undefined) members.push(`${JSON.stringify(key)}:${text}`);
  }
  return `{${members.join(',')}}`;
}

/** The value's JSON text with every object's keys in one fixed order. */
export function canonicalJson(value: unknown): string {
  return canonical(value) ?? 'null';
}

/** FNV-1a over the UTF-16 code units of a text, from the given start value. */
export function fnv1a32(text: string, start = 2166136261): number {
  let hash = start >>> 0;
  for (let index = 0; index < text.length; index += 1) {
    hash = Math.imul(hash ^ text.charCodeAt(index), 16777619) >>> 0;
  }
  return hash;
}

export const hex8 = (value: number) => value.toString(16).padStart(8, '0');

/** "fnv1a32:" + eight hexadecimal digits + ":" + the length of the canonical text. */
export function fingerprintOf(value: unknown): string {
  const text = canonicalJson(value);
  return `fnv1a32:${hex8(fnv1a32(text))}:${text.length}`;
}
