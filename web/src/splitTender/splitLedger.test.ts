import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import { splitJournal } from './splitDeps';
import { lineToAdd, SplitLedger } from './splitLedger';
import { SALE, testLedger, testLine, testRecord } from './splitTestkit';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const cardEffect = { effectId: 'e-1', kind: 'terminal' as const, method: 'card' as const, amount: 10_000, startedAt: '2026-12-17T01:30:00.000Z' };
const cardLine = { method: 'card' as const, label: '신용카드', amount: 10_000, paidAt: '2026-12-17T01:30:05.000Z', cardInfo: testLine('card', 10_000).cardInfo };

describe('a paid line as the record keeps it', () => {
  it.each([
    ['bound to the effect that made it', testRecord({ pendingEffect: cardEffect }), cardLine, true, { line: { ...cardLine, id: 'effect:e-1', walEffect: { effectId: 'e-1', kind: 'terminal', method: 'card', requestedAmount: 10_000, startedAt: cardEffect.startedAt } } }],
    ['a cash line of its own', testRecord(), { ...cardLine, method: 'cash' as const }, false, { line: { ...cardLine, method: 'cash', id: 'new-id' } }],
    ['without the effect that made it', testRecord(), cardLine, true, { refused: { reason: 'SPLIT_EFFECT_MISSING', detail: expect.any(String) } }],
    ['of another amount than its effect', testRecord({ pendingEffect: { ...cardEffect, amount: 9_000 } }), cardLine, true, { refused: { reason: 'SPLIT_EFFECT_MISMATCH', detail: expect.any(String) } }],
    ['of another method than its effect', testRecord({ pendingEffect: { ...cardEffect, method: 'easy' as const } }), cardLine, true, { refused: { reason: 'SPLIT_EFFECT_MISMATCH', detail: expect.any(String) } }],
    ['held already', testRecord({ pendingEffect: cardEffect, lines: [testLine('card', 10_000, { id: 'effect:e-1' })] }), cardLine, true, null],
    [
      'past the total',
      testRecord({ pendingEffect: cardEffect, lines: [testLine('cash', 25_000)] }),
      cardLine,
      true,
      { refused: { reason: 'SPLIT_LINES_EXCEED_TOTAL', detail: expect.any(String) } },
    ],
  ])('%s', (_name, record, line, needsEffect, expected) => {
    expect(lineToAdd(record, line, needsEffect, () => 'new-id')).toEqual(expected);
  });
});

describe('the record of a sale', () => {
  it.each([
    ['takes over a live record of this very sale', testRecord({ lines: [testLine('cash', 5_000)] }), 1, ''],
    ["hands another sale's live record to headquarters", testRecord({ clientOrderId: 'another-sale', lines: [testLine('cash', 5_000)] }), 0, 'NEW_SALE_AUTO_RELEASED_STALE_SPLIT'],
    ['hands a record of this sale no longer active to headquarters', testRecord({ state: 'manual_review', lines: [testLine('cash', 5_000)] }), 0, 'NEW_SALE_AUTO_RELEASED_STALE_SPLIT'],
  ])('%s', async (_name, live, lines, archived) => {
    const native = installFakeTerminalJournal();
    native.put('split-purchase', live);
    const ledger = new SplitLedger(splitJournal, () => undefined);
    await ledger.begin(SALE);
    expect(ledger.record).toMatchObject({ clientOrderId: SALE.clientOrderId, state: 'active' });
    expect(ledger.record!.lines).toHaveLength(lines);
    expect(JSON.stringify(native.read('split-purchase-archive') ?? '')).toContain(archived);
  });

  it('adds lines under their effects until the total, and tells the session of each change', async () => {
    const { ledger, stored, changes } = await testLedger();
    const before = changes();
    expect(await ledger.announce({ kind: 'terminal', method: 'card', amount: 10_000 })).toBe(true);
    expect(await ledger.addLine(cardLine, true)).toEqual({ complete: false });
    expect(await ledger.addLine({ method: 'cash', label: '현금', amount: 20_000, paidAt: cardLine.paidAt, cashReceived: 20_000 }, false)).toEqual({ complete: true });
    expect(stored()).toMatchObject({ lines: [{ method: 'card' }, { method: 'cash' }] });
    expect(stored()?.pendingEffect).toBeUndefined();
    expect(changes() - before).toBe(3);
  });

  it('refuses a line it could not write, keeping the effect open', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { ledger, stored } = await testLedger([], 'finish');
    await ledger.announce({ kind: 'terminal', method: 'card', amount: 10_000 });
    expect(await ledger.addLine(cardLine, true)).toEqual({ refused: { reason: 'SPLIT_LINE_WRITE_FAILED', detail: '복합결제 승인 증거 저장 실패' } });
    expect(stored()).toMatchObject({ lines: [], pendingEffect: { method: 'card' } });
  });

  it.each([
    ['review keeps it live for the automatic recovery', (ledger: Awaited<ReturnType<typeof testLedger>>['ledger']) => ledger.review('HELD'), { state: 'manual_review', reason: 'HELD' }],
    ['clear drops it', (ledger: Awaited<ReturnType<typeof testLedger>>['ledger']) => ledger.clear(), null],
    ['abandon keeps a record that holds a line', (ledger: Awaited<ReturnType<typeof testLedger>>['ledger']) => ledger.abandon(), { state: 'active' }],
  ])('let go of: %s', async (_name, letGo, left) => {
    const { ledger, stored } = await testLedger([testLine('cash', 5_000)]);
    await letGo(ledger);
    expect(ledger.record).toBeNull();
    if (left === null) expect(stored()).toBeNull();
    else expect(stored()).toMatchObject(left);
  });

  it('abandon drops a record holding nothing', async () => {
    const { ledger, stored } = await testLedger();
    await ledger.abandon();
    expect(stored()).toBeNull();
  });
});
