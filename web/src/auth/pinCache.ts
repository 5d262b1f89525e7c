// The offline PIN cache: lets a member who logged in online on this POS in
// the last seven days log in while the database cannot be reached.
//
// A four-digit PIN has only 10,000 values, so a plain digest of it is undone
// in a moment by anyone who can read the web view's storage. Each entry keeps
// a PBKDF2-SHA-256 hash with its own random salt and a high iteration count
// instead. Entries written by older releases (an unsalted SHA-256 digest) are
// still accepted once and rewritten in the salted form at that login.
import { readLocal, writeLocal } from '../browser/storage';
import { isPlainObject } from '../rules/values';
import { staffFromCache, type Staff } from './staff';

export const PIN_CACHE_KEY_PREFIX = 'pos_staff_pin_cache_';
export const PIN_CACHE_VALID_MS = 604_800_000;
export const PIN_HASH_ITERATIONS = 600_000;
const SALT_BYTES = 16;
const HASH_BITS = 256;

export interface PinCacheEntry {
  /** Lower-case hexadecimal hash of the PIN. */
  hash: string;
  /** Hexadecimal salt of the PBKDF2 hash; absent in the unsalted entries of older releases. */
  salt?: string;
  iterations?: number;
  cachedAt: number;
  staff: Staff;
}

const toHex = (bytes: ArrayBuffer | Uint8Array) =>
  Array.from(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, '0')).join('');

function fromHex(hex: string): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(hex.length / 2);
  for (let index = 0; index < bytes.length; index += 1) bytes[index] = parseInt(hex.slice(index * 2, index * 2 + 2), 16);
  return bytes;
}

const utf8 = (text: string) => new TextEncoder().encode(text);

async function pbkdf2Hex(pin: string, salt: Uint8Array<ArrayBuffer>, iterations: number): Promise<string> {
  const key = await crypto.subtle.importKey('raw', utf8(pin), 'PBKDF2', false, ['deriveBits']);
  return toHex(await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, key, HASH_BITS));
}

async function legacyDigestHex(pin: string): Promise<string> {
  return toHex(await crypto.subtle.digest('SHA-256', utf8(pin)));
}

/** A new entry for the member: a fresh salt, the PIN hashed with it. */
export async function makePinCacheEntry(pin: string, staff: Staff, cachedAt: number): Promise<PinCacheEntry> {
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  return {
    hash: await pbkdf2Hex(pin, salt, PIN_HASH_ITERATIONS),
    salt: toHex(salt),
    iterations: PIN_HASH_ITERATIONS,
    cachedAt,
    staff,
  };
}

export function isUnsaltedEntry(entry: PinCacheEntry): boolean {
  return entry.salt === undefined;
}

/** Whether the PIN hashes to the entry's hash (fails when the page cannot hash). */
export async function pinMatchesEntry(entry: PinCacheEntry, pin: string): Promise<boolean> {
  const hash = isUnsaltedEntry(entry)
    ? await legacyDigestHex(pin)
    : await pbkdf2Hex(pin, fromHex(entry.salt as string), entry.iterations as number);
  return hash === entry.hash.toLowerCase();
}

const HEX = /^(?:[0-9a-f]{2})+$/i;

function readEntry(value: unknown): PinCacheEntry | null {
  if (!isPlainObject(value) || typeof value.hash !== 'string' || typeof value.cachedAt !== 'number') return null;
  const staff = staffFromCache(value.staff);
  if (!staff || !Number.isFinite(value.cachedAt)) return null;
  if (value.salt === undefined) return { hash: value.hash, cachedAt: value.cachedAt, staff };
  const { salt, iterations } = value;
  if (typeof salt !== 'string' || !HEX.test(salt) || typeof iterations !== 'number' || !Number.isSafeInteger(iterations) || iterations < 1) {
    return null;
  }
  return { hash: value.hash, salt, iterations, cachedAt: value.cachedAt, staff };
}

const cacheKey = (storeId: string) => PIN_CACHE_KEY_PREFIX + storeId;

/** The store's cache as stored; an unreadable value counts as empty. */
function readCache(storeId: string): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(readLocal(cacheKey(storeId)) ?? '{}');
    return isPlainObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

/** The member's entry when it is readable and at most seven days old. */
export function usablePinCacheEntry(storeId: string, staffId: string, now: number): PinCacheEntry | null {
  const entry = readEntry(readCache(storeId)[staffId]);
  return entry && now - entry.cachedAt <= PIN_CACHE_VALID_MS ? entry : null;
}

/** Stores the member's entry (a write the storage refuses is ignored). */
export function writePinCacheEntry(storeId: string, entry: PinCacheEntry): void {
  const cache = readCache(storeId);
  cache[entry.staff.id] = entry;
  writeLocal(cacheKey(storeId), JSON.stringify(cache));
}

/** Hashes the PIN for the member and stores the entry. */
export async function rememberPin(storeId: string, staff: Staff, pin: string, cachedAt: number): Promise<void> {
  writePinCacheEntry(storeId, await makePinCacheEntry(pin, staff, cachedAt));
}
