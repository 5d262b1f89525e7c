import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../testkit/fakeBridge';
import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import { canonicalJson, fingerprintOf, isDateText, isPositiveAmount, isVersionedUuid } from './recordChecks';
import { clearTerminalWal, loadTerminalWal, WAL_FALLBACK_PREFIX, writeTerminalWal } from './terminalJournal';

describe('canonical text and fingerprint', () => {
  it.each([
    ['abc', '"abc"', 'fnv1a32:b6413aeb:5'],
    [{ b: 1, a: [1, 'x'] }, '{"a":[1,"x"],"b":1}', 'fnv1a32:3c246a00:19'],
    [{ a: [1, 'x'], b: 1, skipped: undefined }, '{"a":[1,"x"],"b":1}', 'fnv1a32:3c246a00:19'],
    // Keys in code-unit order (capitals before "_" before small letters), the same on every machine.
    [{ card_name: 4, a: 3, cardInfo: 5, _k: 2, Z: 1 }, '{"Z":1,"_k":2,"a":3,"cardInfo":5,"card_name":4}', 'fnv1a32:bbb76b83:47'],
    ['커피', '"커피"', 'fnv1a32:8057eb4d:4'],
    [null, 'null', 'fnv1a32:77074ba4:4'],
  ])('%j', (value, text, fingerprint) => {
    expect(canonicalJson(value)).toBe(text);
    expect(fingerprintOf(value)).toBe(fingerprint);
  });

  it('keeps the order of lists and does not follow the host language', () => {
    expect(fingerprintOf([1, 2])).not.toBe(fingerprintOf([2, 1]));
    const collate = vi.spyOn(String.prototype, 'localeCompare').mockImplementation(() => 0);
    expect(canonicalJson({ b: 1, a: 2 })).toBe('{"a":2,"b":1}');
    expect(collate).not.toHaveBeenCalled();
  });
});

describe('shared record checks', () => {
  it.each([
    [isVersionedUuid, '3f2b8c1e-4d5a-4b6c-9d7e-1f2a3b4c5d6e', true],
    [isVersionedUuid, '3F2B8C1E-4D5A-4B6C-9D7E-1F2A3B4C5D6E', true],
    [isVersionedUuid, '3f2b8c1e-4d5a-6b6c-9d7e-1f2a3b4c5d6e', false],
    [isVersionedUuid, '3f2b8c1e-4d5a-4b6c-cd7e-1f2a3b4c5d6e', false],
    [isPositiveAmount, 2_147_483_647, true],
    [isPositiveAmount, 2_147_483_648, false],
    [isPositiveAmount, 0, false],
    [isPositiveAmount, 1.5, false],
    [isDateText, '2026-12-17T06:00:00.000Z', true],
    [isDateText, 'yesterday', false],
  ] as const)('%o(%j) is %s', (check, value, expected) => {
    expect((check as (value: unknown) => boolean)(value)).toBe(expected);
  });
});

describe('the journal outside the shell', () => {
  it('writes, loads and clears the fallback entry of one operation', async () => {
    await writeTerminalWal('purchase', { operationId: 'op-1', amount: 1000 });
    expect(localStorage.getItem(`${WAL_FALLBACK_PREFIX}purchase`)).toBe('{"operationId":"op-1","amount":1000}');
    expect(await clearTerminalWal('purchase', 'op-2')).toBe(false);
    expect(await loadTerminalWal('purchase')).toEqual({ operationId: 'op-1', amount: 1000 });
    expect(await clearTerminalWal('purchase', 'op-1')).toBe(true);
    expect(await loadTerminalWal('purchase')).toBeNull();
  });

  it('reports a damaged entry as corrupt on load and clear, and leaves it', async () => {
    localStorage.setItem(`${WAL_FALLBACK_PREFIX}refund`, '{"operationId":');
    await expect(loadTerminalWal('refund')).rejects.toThrow(/^TERMINAL_WAL_CORRUPT:/);
    await expect(clearTerminalWal('refund', 'x')).rejects.toThrow(/^TERMINAL_WAL_CORRUPT:/);
    expect(localStorage.getItem(`${WAL_FALLBACK_PREFIX}refund`)).toBe('{"operationId":');
  });

  it.each([
    [null, 'invalid terminal WAL scope or record'],
    [[{ operationId: 'a' }], 'invalid terminal WAL scope or record'],
    [{ amount: 1 }, 'terminal WAL record has no operation id'],
    [{ operationId: 7 }, 'terminal WAL record has no operation id'],
    [{ operationId: '  ' }, 'terminal WAL record has an invalid operation id'],
    [{ operationId: '가'.repeat(43) }, 'terminal WAL record has an invalid operation id'],
  ])('refuses %j before writing', async (record, text) => {
    await expect(writeTerminalWal('purchase', record as never)).rejects.toThrow(text);
    expect(localStorage.length).toBe(0);
  });
});

describe('the journal inside the shell', () => {
  it('passes native conflicts through unchanged', async () => {
    const journal = installFakeTerminalJournal();
    await writeTerminalWal('purchase', { operationId: 'op-1' });
    await expect(writeTerminalWal('purchase', { operationId: 'op-2' })).rejects.toBe('TERMINAL_WAL_OPERATION_CONFLICT:purchase:op-1');
    await expect(writeTerminalWal('split-purchase', { operationId: 's' })).rejects.toBe(
      'TERMINAL_WAL_PAYMENT_SCOPE_CONFLICT:purchase:op-1',
    );
    expect(await clearTerminalWal('purchase', 'op-2')).toBe(false);
    expect(journal.read('purchase')).toEqual({ operationId: 'op-1' });
    expect(journal.bridge.callsOf('terminal_wal_clear')).toEqual([{ scope: 'purchase', operationId: 'op-2' }]);
  });

  it('gives up on a call after 10 s as the stage "wal_io"', async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge();
    bridge.hold('terminal_wal_load');
    const loading = loadTerminalWal('purchase');
    const failed = expect(loading).rejects.toThrow('CHECKOUT_STAGE_TIMEOUT:wal_io');
    await vi.advanceTimersByTimeAsync(9_999);
    await vi.advanceTimersByTimeAsync(1);
    await failed;
  });
});
