import {
  makePinCacheEntry,
  pinMatchesEntry,
  PIN_CACHE_KEY_PREFIX,
  PIN_CACHE_VALID_MS,
  PIN_HASH_ITERATIONS,
  usablePinCacheEntry,
  writePinCacheEntry,
  type PinCacheEntry,
} from './pinCache';
import type { Staff } from './staff';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const MEMBER: Staff = { id: 'staff-1', storeId: STORE, name: '박지호', role: 'cashier', permissions: [], avatar: '👤', isActive: true };
const NOW = Date.parse('2025-03-14T03:00:00.000Z');
// SHA-256 of "1234", as older releases stored it.
const SHA256_OF_1234 = '03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4';

describe('salted PIN hashes', () => {
  it('match the PIN only, never hold it, and differ between two entries of one PIN', async () => {
    const first = await makePinCacheEntry('1234', MEMBER, NOW);
    const second = await makePinCacheEntry('1234', MEMBER, NOW);
    expect(first).toMatchObject({ iterations: PIN_HASH_ITERATIONS, cachedAt: NOW, staff: MEMBER });
    expect(first.salt).toMatch(/^[0-9a-f]{32}$/);
    expect(first.hash).toMatch(/^[0-9a-f]{64}$/);
    expect(first.hash).not.toBe(SHA256_OF_1234);
    expect(second.salt).not.toBe(first.salt);
    expect(second.hash).not.toBe(first.hash);
    expect(await pinMatchesEntry(first, '1234')).toBe(true);
    expect(await pinMatchesEntry(first, '1235')).toBe(false);
    writePinCacheEntry(STORE, first);
    expect(localStorage.getItem(PIN_CACHE_KEY_PREFIX + STORE)).not.toContain('1234"');
  });

  it('still reads an unsalted entry of an older release', async () => {
    const legacy: PinCacheEntry = { hash: SHA256_OF_1234, cachedAt: NOW, staff: MEMBER };
    expect(await pinMatchesEntry(legacy, '1234')).toBe(true);
    expect(await pinMatchesEntry(legacy, '4321')).toBe(false);
  });
});

describe('usable entries', () => {
  const store = (value: unknown) => localStorage.setItem(PIN_CACHE_KEY_PREFIX + STORE, JSON.stringify(value));

  it.each([
    ['exactly seven days old', PIN_CACHE_VALID_MS, true],
    ['seven days and 1 ms old', PIN_CACHE_VALID_MS + 1, false],
  ])('an entry %s is usable: %s', (_, age, usable) => {
    store({ [MEMBER.id]: { hash: SHA256_OF_1234, cachedAt: NOW - age, staff: MEMBER } });
    expect(usablePinCacheEntry(STORE, MEMBER.id, NOW) !== null).toBe(usable);
  });

  it.each([
    ['not JSON', '{'],
    ['a list', []],
    ['an entry without a member', { [MEMBER.id]: { hash: SHA256_OF_1234, cachedAt: NOW } }],
    ['an entry with a text time', { [MEMBER.id]: { hash: SHA256_OF_1234, cachedAt: String(NOW), staff: MEMBER } }],
    ['a salted entry without its iterations', { [MEMBER.id]: { hash: 'ab', salt: 'abcd', cachedAt: NOW, staff: MEMBER } }],
  ])('%s counts as no entry', (_, value) => {
    if (typeof value === 'string') localStorage.setItem(PIN_CACHE_KEY_PREFIX + STORE, value);
    else store(value);
    expect(usablePinCacheEntry(STORE, MEMBER.id, NOW)).toBeNull();
  });
});
