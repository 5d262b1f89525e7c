import { describe, expect, it } from 'vitest';
import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import {
  archiveGiftRedemption,
  archiveLiveGiftRedemption,
  beginGiftRedemption,
  clearGiftRedemption,
  GIFT_ARCHIVE_ID,
  isGiftRecord,
  loadGiftRedemption,
  updateGiftRedemption,
  type GiftRecord,
} from './giftJournal';

const ORDER = '0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b';
const request = { couponNum: '8000000000000017', compCode: 'MIRL', couponType: '01', amount: 3000 };
const intent = { clientOrderId: ORDER, fingerprint: 'fnv1a32:0badf00d:120', paymentMethod: 'card' as const, request };
const evidence = { brandAuthCode: 'B123', originalAuthCode: 'O456', resultCode: '0000', balanceAfter: 0 };

async function redeemed(): Promise<GiftRecord> {
  return updateGiftRedemption(await beginGiftRedemption(intent), { state: 'redeemed', ...evidence });
}

describe('gift redemption record', () => {
  it('begins "dispatching", takes its evidence once and reads back', async () => {
    const journal = installFakeTerminalJournal();
    const begun = await beginGiftRedemption(intent);
    expect(begun).toMatchObject({ version: 1, state: 'dispatching', clientOrderId: ORDER, request });
    expect(begun.createdAt).toBe(begun.updatedAt);
    const done = await updateGiftRedemption(begun, { state: 'redeemed', ...evidence });
    expect(await loadGiftRedemption()).toEqual(done);
    await expect(beginGiftRedemption(intent)).rejects.toThrow(`GIFT_REDEMPTION_WAL_OPERATION_CONFLICT:${done.operationId}`);
    expect(await clearGiftRedemption(done)).toBe(true);
    expect(journal.read('gift-redemption')).toBeNull();
  });

  it.each([
    ['a client order id that is no UUID', { clientOrderId: 'order-1' }],
    ['a blank fingerprint', { fingerprint: '  ' }],
    ['an unknown method', { paymentMethod: 'points' }],
    ['an amount of 0', { request: { ...request, amount: 0 } }],
    ['a request with another key', { request: { ...request, extra: 1 } }],
    ['a coupon number longer than 512', { request: { ...request, couponNum: '8'.repeat(513) } }],
  ])('refuses an intent with %s', async (_, change) => {
    const journal = installFakeTerminalJournal();
    await expect(beginGiftRedemption({ ...intent, ...change } as never)).rejects.toThrow('GIFT_REDEMPTION_WAL_INVALID_INTENT');
    expect(journal.read('gift-redemption')).toBeNull();
  });

  it.each([
    ['a changed brand code of a redeemed record', () => ({ brandAuthCode: 'B999' }), 'GIFT_REDEMPTION_WAL_IMMUTABLE_EVIDENCE'],
    ['a changed request', () => ({ request: { ...request, amount: 2000 } }), 'GIFT_REDEMPTION_WAL_IMMUTABLE_IDENTITY'],
    ['an updatedAt of its own', () => ({ updatedAt: new Date().toISOString() }), 'GIFT_REDEMPTION_WAL_IMMUTABLE_IDENTITY'],
    ['a move back to dispatching', () => ({ state: 'dispatching' }), 'GIFT_REDEMPTION_WAL_INVALID_TRANSITION'],
    ['a review without a reason', () => ({ state: 'manual_review' }), 'GIFT_REDEMPTION_WAL_CORRUPT'],
    ['a key the record does not have', () => ({ note: 'x' }), 'GIFT_REDEMPTION_WAL_CORRUPT'],
  ])('refuses %s and keeps the record', async (_, change, code) => {
    const journal = installFakeTerminalJournal();
    const record = await redeemed();
    await expect(updateGiftRedemption(record, change() as never)).rejects.toThrow(code);
    expect(journal.read('gift-redemption')).toEqual(record);
  });

  it('refuses an update from a snapshot that is no longer live', async () => {
    installFakeTerminalJournal();
    const begun = await beginGiftRedemption(intent);
    await updateGiftRedemption(begun, { state: 'redeemed', ...evidence });
    await expect(updateGiftRedemption(begun, { state: 'manual_review', reason: 'X' })).rejects.toThrow('GIFT_REDEMPTION_WAL_STALE_SNAPSHOT');
  });

  it.each([
    ['"dispatching" with evidence', { state: 'dispatching', brandAuthCode: 'B1' }],
    ['"redeemed" without the original code', { state: 'redeemed', brandAuthCode: 'B1' }],
    ['"redeemed" with a reason', { state: 'redeemed', ...evidence, reason: 'x' }],
    ['"manual_review" with a blank reason', { state: 'manual_review', reason: ' ' }],
    ['an update before its creation', { updatedAt: '2000-01-01T00:00:00.000Z' }],
    ['a negative balance', { state: 'redeemed', ...evidence, balanceAfter: -1 }],
  ])('reads %s as damaged', async (_, change) => {
    const journal = installFakeTerminalJournal();
    const record = await beginGiftRedemption(intent);
    expect(isGiftRecord({ ...record, ...change })).toBe(false);
    journal.put('gift-redemption', { ...record, ...change });
    await expect(loadGiftRedemption()).rejects.toThrow('GIFT_REDEMPTION_WAL_CORRUPT');
  });
});

describe('gift redemption archive', () => {
  it('keeps the newest 32 entries and only clears a record already archived', async () => {
    const journal = installFakeTerminalJournal();
    const ids: string[] = [];
    for (let n = 0; n < 33; n += 1) {
      const record = await beginGiftRedemption(intent);
      ids.push(record.operationId);
      await archiveGiftRedemption(record, n === 0 ? '   ' : `REASON_${n}`);
    }
    const archive = journal.read('gift-redemption-archive') as { operationId: string; entries: Array<{ reason: string; entry: GiftRecord }> };
    expect(archive.operationId).toBe(GIFT_ARCHIVE_ID);
    expect(archive.entries.map((item) => item.entry.operationId)).toEqual(ids.slice(1));
    expect(journal.read('gift-redemption')).toBeNull();

    const again = await beginGiftRedemption(intent);
    await archiveGiftRedemption(again, 'FIRST');
    journal.put('gift-redemption', again);
    await archiveGiftRedemption(again, 'SECOND');
    const entries = (journal.read('gift-redemption-archive') as typeof archive).entries;
    expect(entries.filter((item) => item.entry.operationId === again.operationId).map((item) => item.reason)).toEqual(['FIRST']);
    expect(journal.read('gift-redemption')).toBeNull();

    const live = await beginGiftRedemption(intent);
    expect(await archiveLiveGiftRedemption('POST_COMMIT_AUTO_ARCHIVED')).toEqual(live);
    expect(await archiveLiveGiftRedemption('POST_COMMIT_AUTO_ARCHIVED')).toBeNull();
    expect((journal.read('gift-redemption-archive') as typeof archive).entries.at(-1)).toMatchObject({ reason: 'POST_COMMIT_AUTO_ARCHIVED', entry: live });
  });

  it('uses the fallback reason for a blank one, and refuses a damaged archive', async () => {
    const journal = installFakeTerminalJournal();
    const record = await beginGiftRedemption(intent);
    await archiveGiftRedemption(record, '  ');
    expect((journal.read('gift-redemption-archive') as { entries: Array<{ reason: string }> }).entries[0]!.reason).toBe(
      'NEW_SALE_RELEASED_UNRESOLVED_GIFT',
    );
    journal.put('gift-redemption-archive', { version: 1, operationId: GIFT_ARCHIVE_ID, updatedAt: record.createdAt, entries: [{ archivedAt: 'x', reason: 'R', entry: record }] });
    const next = await beginGiftRedemption(intent);
    await expect(archiveGiftRedemption(next, 'R')).rejects.toThrow('GIFT_REDEMPTION_WAL_ARCHIVE_CORRUPT');
    expect(journal.read('gift-redemption')).toEqual(next);
  });
});
