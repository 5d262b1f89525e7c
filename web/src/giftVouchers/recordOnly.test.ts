import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readRecordOnlyRedemptions, RECORD_ONLY_QUEUE_KEY } from '../orders/giftRedemptionQueue';
import { useFakeClock } from '../testkit/fakeClock';
import { recordOrderDeduction, startRecordOnlyRetry } from './recordOnly';
import { NO_DEVICE_PROOF, redeemGiftVoucher, type VoucherCompanyAccess } from './voucherCompany';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const deduction = { couponNum: '8000000000000017', compCode: 'MIRL', couponType: '01', amount: 3000, brandAuthCode: 'B123', originalAuthCode: 'O456' };

let replies: Array<{ data?: unknown; error?: unknown }>;
let bodies: Array<Record<string, unknown>>;
const access = (change: Partial<VoucherCompanyAccess> = {}): VoucherCompanyAccess => ({
  storeId: STORE,
  deviceOrderToken: 'token',
  deviceId: 'device-1',
  invoke: async (_name, body) => {
    bodies.push(body);
    const reply = replies.shift() ?? { data: { ok: true, recordOnly: true, applied: true } };
    return { data: reply.data ?? null, error: reply.error ?? null };
  },
  ...change,
});

beforeEach(() => {
  localStorage.clear();
  replies = [];
  bodies = [];
});
afterEach(() => vi.restoreAllMocks());

describe('recording a deduction against its order', () => {
  it('queues the entry before sending it, and drops it once the company applied it', async () => {
    replies.push({ data: { ok: true, recordOnly: true, applied: true } });
    expect(await recordOrderDeduction('order-1', deduction, access())).toBe(true);
    expect(bodies).toEqual([
      {
        processType: 'L1', recordOnly: true, orderId: 'order-1', couponNum: deduction.couponNum, compCode: 'MIRL', couponType: '01', authPrice: 3000,
        brandAuthCode: 'B123', originalAuthCode: 'O456', resultCode: '0000', channel: 'pos', storeId: STORE, deviceOrderToken: 'token', deviceId: 'device-1',
      },
    ]);
    expect(readRecordOnlyRedemptions()).toEqual([]);
  });

  it.each([
    ['an error', { error: new Error('Failed to fetch') }, 'Failed to fetch'],
    ['an answer not applied', { data: { ok: false, recordOnly: true, applied: false, message: '기록 실패' } }, '기록 실패'],
    ['an answer with only a code', { data: { ok: false, error: 'REDEMPTION_NOT_FOUND' } }, 'REDEMPTION_NOT_FOUND'],
    ['an empty answer', { data: null }, 'recordOnly 응답 실패'],
  ])('keeps the entry with its failure after %s', async (_, reply, lastError) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    replies.push(reply);
    expect(await recordOrderDeduction('order-1', deduction, access())).toBe(false);
    expect(readRecordOnlyRedemptions()).toEqual([expect.objectContaining({ id: 'pos:order-1', attempts: 1, lastError })]);
  });

  it('sends nothing for another store or without the device proof, and refuses a different entry for the same order', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await recordOrderDeduction('order-1', deduction, access({ deviceOrderToken: null }))).toBe(false);
    expect(await recordOrderDeduction('order-1', { ...deduction, amount: 2000 }, access())).toBe(false);
    expect(bodies).toEqual([]);
    expect(readRecordOnlyRedemptions()).toEqual([expect.objectContaining({ amount: 3000, attempts: 0 })]);
  });

  it('retries what is queued at start, every 30 s and when the network comes back, until applied', async () => {
    const clock = useFakeClock();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    replies.push({ error: new Error('offline') });
    await recordOrderDeduction('order-1', deduction, access());
    replies.push({ error: new Error('offline') }, { error: new Error('offline') });
    const stop = startRecordOnlyRetry(() => access());
    await clock.advance(0);
    expect(bodies).toHaveLength(2);
    await clock.advance(30_000);
    expect(bodies).toHaveLength(3);
    expect(readRecordOnlyRedemptions()[0]).toMatchObject({ attempts: 3 });
    window.dispatchEvent(new Event('online'));
    await clock.advance(0);
    expect(bodies).toHaveLength(4);
    expect(readRecordOnlyRedemptions()).toEqual([]);
    stop();
    await clock.advance(60_000);
    expect(bodies).toHaveLength(4);
  });

  it('stops a pass at a queue it cannot read', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    localStorage.setItem(RECORD_ONLY_QUEUE_KEY, '{not json');
    const stop = startRecordOnlyRetry(() => access());
    await Promise.resolve();
    stop();
    expect(bodies).toEqual([]);
    expect(warn).toHaveBeenCalledWith('[POS] inumber recordOnly retry blocked by queue read failure:', expect.any(Error));
  });
});

describe('the deduction answer', () => {
  it.each([
    ['a refusal with a vendor message', { data: { ok: false, vendor: { ResultMsg: '잔액 부족', ResultCode: '9981' } } }, '잔액 부족'],
    ['a refusal with a code only', { data: { ok: false, vendor: { ResultCode: '8003' } } }, '오류 8003'],
    ['a refusal without a vendor part', { data: { ok: false } }, '오류 ?'],
  ])('reads %s', async (_, reply, message) => {
    replies.push(reply);
    expect(await redeemGiftVoucher(access(), { couponNum: '1', compCode: 'M', couponType: '01', amount: 1 })).toMatchObject({ ok: false, message });
  });

  it('rounds the balance after and sends nothing without the device proof', async () => {
    replies.push({ data: { ok: true, originalAuthCode: 'O', vendor: { ResultCode: '0000', BrandAuthCode: 'B', BalPrice: 6999.6 } } });
    expect(await redeemGiftVoucher(access(), { couponNum: '1', compCode: 'M', couponType: '02', amount: 3000 })).toEqual({
      ok: true, brandAuthCode: 'B', originalAuthCode: 'O', resultCode: '0000', balanceAfter: 7000,
    });
    expect(await redeemGiftVoucher(access({ storeId: null }), { couponNum: '1', compCode: 'M', couponType: '02', amount: 3000 })).toMatchObject({
      ok: false, message: NO_DEVICE_PROOF, consumedNotReversed: false,
    });
    expect(bodies).toHaveLength(1);
  });
});
