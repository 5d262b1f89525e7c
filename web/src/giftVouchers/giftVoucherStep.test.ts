import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeTerminalJournal, type FakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import type { GiftRecord } from './giftJournal';
import {
  createGiftVoucherStep,
  GIFT_NOT_APPLIED,
  GIFT_PROOF_MISMATCH,
  PAYMENT_NOT_COMPLETED,
  rejectedText,
  type GiftSale,
  type GiftVoucherStep,
  type SplitGiftHooks,
} from './giftVoucherStep';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const voucher = { couponNum: '8000000000000017', compCode: 'MIRL', couponType: '01', amount: 3000, couponName: '아메리카노 교환권', balanceBefore: 3000 };
const sale = (change: Partial<GiftSale> = {}): GiftSale => ({
  storeId: STORE,
  clientOrderId: '0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b',
  voucher,
  cart: [{ cartId: 'c1', menuId: 'americano', name: '아메리카노', basePrice: 2800, optionPrice: 0, qty: 2, isPackaging: false, options: {} }],
  subtotal: 5600,
  discount: 3000,
  discountLines: [{ label: '기프티콘', amount: 3000 }],
  total: 2600,
  pickupType: 'store',
  barcodeCode: null,
  ...change,
});
const success = { ok: true, originalAuthCode: 'O456', vendor: { ResultCode: '0000', BrandAuthCode: 'B123', BalPrice: 0 } };
const refusal = (reconciliation: unknown) => ({ ok: false, vendor: { ResultCode: '8005', ResultMsg: '이미 사용된 쿠폰입니다.' }, reconciliation });

type Answer = { data?: unknown; error?: unknown } | Error | (() => Answer);
let journal: FakeTerminalJournal;
let answers: Record<string, Answer[]>;
let bodies: Array<Record<string, unknown>>;
let removed: number;
let unresolved: number;
let step: GiftVoucherStep;

beforeEach(() => {
  journal = installFakeTerminalJournal();
  answers = { L1: [], L2: [] };
  bodies = [];
  removed = 0;
  unresolved = 0;
  step = createGiftVoucherStep(stepDeps());
  step.newSession();
});

const archived = () =>
  ((journal.read('gift-redemption-archive') as { entries?: Array<{ reason: string; entry: GiftRecord }> } | null)?.entries ?? []).map(
    (item) => [item.reason, item.entry.state],
  );
const processes = () => bodies.map((body) => body.processType);

describe('redeeming the voucher at the tender choice', () => {
  it('deducts it under a "dispatching" record and keeps the evidence as "redeemed"', async () => {
    answers.L1!.push({ data: success });
    expect(await step.redeem(sale(), 'cash', 1)).toEqual({ kind: 'redeemed' });
    expect(bodies[0]).toEqual({
      processType: 'L1', couponNum: voucher.couponNum, compCode: 'MIRL', couponType: '01', authPrice: 3000,
      channel: 'pos', storeId: STORE, deviceOrderToken: 'token', deviceId: 'device-1', safe: true,
    });
    expect(journal.read('gift-redemption')).toMatchObject({ state: 'redeemed', paymentMethod: 'cash', brandAuthCode: 'B123', originalAuthCode: 'O456', resultCode: '0000', balanceAfter: 0 });
    expect(step.result()).toMatchObject({ brandAuthCode: 'B123', redemption: { amount: 3000 } });
    expect(step.needsRedemption(sale())).toBe(false);
  });

  it.each([
    ['a refusal rolled back', { data: refusal({ rolledBack: true }) }, 'rejected', rejectedText('이미 사용된 쿠폰입니다.'), []],
    ['a refusal with the voucher still unused', { data: refusal({ l0: { useYn: 'N' } }) }, 'rejected', rejectedText('이미 사용된 쿠폰입니다.'), []],
    ['a refusal with the voucher used', { data: refusal({ l0: { useYn: 'Y' } }) }, 'held', PAYMENT_NOT_COMPLETED, [['GIFT_REDEMPTION_RESULT_AMBIGUOUS', 'manual_review']]],
    ['a function error', { error: new Error('Failed to fetch') }, 'held', PAYMENT_NOT_COMPLETED, [['GIFT_REDEMPTION_RESULT_AMBIGUOUS', 'manual_review']]],
    ['an exception', new Error('socket hang up'), 'held', PAYMENT_NOT_COMPLETED, [['GIFT_REDEMPTION_RESULT_AMBIGUOUS', 'manual_review']]],
    ['success without a brand code', { data: { ...success, vendor: { ResultCode: '0000' } } }, 'held', PAYMENT_NOT_COMPLETED, [['GIFT_REDEMPTION_SUCCESS_EVIDENCE_INVALID', 'manual_review']]],
    ['success with another result code', { data: { ...success, vendor: { ...success.vendor, ResultCode: '0001' } } }, 'held', PAYMENT_NOT_COMPLETED, [['GIFT_REDEMPTION_SUCCESS_EVIDENCE_INVALID', 'manual_review']]],
  ])('answers %s: never retried, the record cleared or held', async (_, answer, kind, message, archive) => {
    answers.L1!.push(answer as Answer);
    expect(await step.redeem(sale(), 'card', 1)).toEqual({ kind, message });
    expect(processes()).toEqual(['L1']);
    expect(journal.read('gift-redemption')).toBeNull();
    expect(archived()).toEqual(archive);
    expect(removed).toBe(kind === 'rejected' ? 1 : 0);
    expect(unresolved).toBe(archive.length);
    expect(step.result()).toBeNull();
  });

  it('removes the voucher when its record cannot be begun, and sends nothing', async () => {
    journal.put('gift-redemption', { operationId: 'someone-else' });
    expect(await step.redeem(sale(), 'card', 1)).toEqual({ kind: 'rejected', message: GIFT_NOT_APPLIED });
    expect(bodies).toEqual([]);
    expect(removed).toBe(1);
  });

  // Once the deduction is asked for, a session that ended meanwhile never clears its record as unsent.
  it.each([
    ['a success, given back', [{ data: success }], [{ data: { ok: true } }], ['L1', 'L2'], []],
    ['a success whose giving back fails', [{ data: success }], [{ data: { ok: false } }, { data: { ok: false } }], ['L1', 'L2', 'L2'], [['GIFT_REDEMPTION_L2_RESULT_UNCONFIRMED', 'manual_review']]],
    ['an unclear answer', [{ error: new Error('timeout') }], [], ['L1'], [['GIFT_REDEMPTION_RESULT_AMBIGUOUS', 'manual_review']]],
  ])('settles %s of a superseded session', async (_, l1, l2, sent, archive) => {
    // The dialog closes while the company is being asked.
    answers.L1!.push(() => (step.newSession(), l1[0] as Answer));
    answers.L2!.push(...(l2 as Answer[]));
    expect(await step.redeem(sale(), 'card', 1)).toEqual({ kind: 'superseded' });
    expect(processes()).toEqual(sent);
    expect(journal.read('gift-redemption')).toBeNull();
    expect(archived()).toEqual(archive);
    expect(step.result()).toBeNull();
  });

  it('clears a record begun by a session that ended before anything was sent', async () => {
    step.newSession();
    expect(await step.redeem(sale(), 'card', 1)).toEqual({ kind: 'superseded' });
    expect(bodies).toEqual([]);
    expect(journal.read('gift-redemption')).toBeNull();
    expect(archived()).toEqual([]);
  });
});

describe('a voucher in a split sale', () => {
  function splitHooks(announce: () => Promise<string> = async () => 'effect-1') {
    const calls: unknown[][] = [];
    const hooks: SplitGiftHooks = {
      announce: async (effect) => (calls.push(['announce', effect]), announce()),
      resolve: async (id, changes) => void calls.push(['resolve', id, Object.keys(changes)]),
      clear: async () => (calls.push(['clear']), true),
      releaseGiftOnly: async (reason) => void calls.push(['releaseGiftOnly', reason]),
    };
    return { hooks, calls };
  }
  const announced = ['announce', { kind: 'gift_redemption', amount: 3000, request: { couponNum: voucher.couponNum, compCode: 'MIRL', couponType: '01' } }];

  it.each([
    ['a deduction', { data: success }, 'redeemed', [announced, ['resolve', 'effect-1', ['giftRedemption']]]],
    ['a refusal', { data: refusal({ rolledBack: true }) }, 'rejected', [announced, ['resolve', 'effect-1', []], ['clear']]],
    ['an unclear answer', { error: new Error('timeout') }, 'held', [announced, ['releaseGiftOnly', 'GIFT_REDEMPTION_RESULT_AMBIGUOUS']]],
  ])('announces the deduction before it is sent and settles the effect after %s', async (_, answer, kind, expected) => {
    const { hooks, calls } = splitHooks();
    answers.L1!.push(answer as Answer);
    expect(await step.redeem(sale(), 'mixed', 1, hooks)).toMatchObject({ kind });
    expect(calls).toEqual(expected);
  });

  it('sends nothing when the announcement cannot be written', async () => {
    const { hooks } = splitHooks(async () => {
      throw new Error('SPLIT_PURCHASE_WAL_EFFECT_EXCEEDS_REMAINING');
    });
    expect(await step.redeem(sale(), 'mixed', 1, hooks)).toEqual({
      kind: 'unresolved',
      message: '기프티콘 차감 전 복구 원장 저장에 실패했습니다 (SPLIT_PURCHASE_WAL_EFFECT_EXCEEDS_REMAINING).',
    });
    expect(bodies).toEqual([]);
    expect(journal.read('gift-redemption')).toBeNull();
  });
});

describe('giving the voucher back', () => {
  it('cancels at the company with the brand code, clears the record and forgets the deduction', async () => {
    answers.L1!.push({ data: success });
    answers.L2!.push({ data: { ok: true } });
    await step.redeem(sale(), 'card', 1);
    expect(await step.undo(sale())).toBe(true);
    expect(bodies[1]).toMatchObject({ processType: 'L2', brandAuthCode: 'B123', authPrice: 3000, couponNum: voucher.couponNum });
    expect(journal.read('gift-redemption')).toBeNull();
    expect(await step.undo(sale())).toBe(true);
    expect(processes()).toEqual(['L1', 'L2']);
  });

  it('tries twice, 1.5 s apart, then holds the record and takes the voucher off the sale', async () => {
    const sleep = vi.fn(async () => undefined);
    answers.L1!.push({ data: success });
    answers.L2!.push({ data: { ok: false } }, new Error('offline'));
    const twice = createGiftVoucherStep({ ...stepDeps(), sleep });
    twice.newSession();
    await twice.redeem(sale(), 'card', 1);
    expect(await twice.undo(sale())).toBe(false);
    expect(sleep).toHaveBeenCalledWith(1_500);
    expect(archived()).toEqual([['GIFT_REDEMPTION_L2_RESULT_UNCONFIRMED', 'manual_review']]);
    expect(removed).toBe(1);
  });
});

function stepDeps() {
  return {
    access: () => ({
      storeId: STORE,
      deviceOrderToken: 'token',
      deviceId: 'device-1',
      invoke: async (_name: string, body: Record<string, unknown>) => {
        bodies.push(body);
        const scripted = answers[body.processType as string]!.shift() ?? { data: { ok: false } };
        const next = typeof scripted === 'function' ? scripted() : scripted;
        if (next instanceof Error) throw next;
        if (typeof next === 'function') throw new Error('nested answer');
        return { data: next.data ?? null, error: next.error ?? null };
      },
    }),
    sleep: async () => undefined,
    removeVoucher: () => (removed += 1),
    recordUnresolved: () => (unresolved += 1),
  };
}

describe('the order with the voucher', () => {
  it('carries the audit and the redeemed voucher only when the record proves the deduction for this sale', async () => {
    answers.L1!.push({ data: success });
    await step.redeem(sale(), 'cash', 1);
    const fields = await step.orderFields(sale(), 'cash', { cash_receipt: null });
    expect(fields).toEqual({
      ok: true,
      cardInfo: {
        cash_receipt: null,
        inumber_redemption_audit: {
          status: 'record_only_pending', coupon_num: voucher.couponNum, comp_code: 'MIRL', coupon_type: '01', amount: 3000,
          brand_auth_code: 'B123', original_auth_code: 'O456', result_code: '0000',
        },
      },
      inumberRedemption: { ...voucher, alreadyRedeemed: true, brandAuthCode: 'B123', originalAuthCode: 'O456', resultCode: '0000', balanceAfter: 0 },
    });
    for (const [method, other] of [
      ['card', sale()],
      ['cash', sale({ total: 2500 })],
      ['cash', sale({ clientOrderId: '1d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b' })],
      ['cash', sale({ voucher: { ...voucher, amount: 2000 } })],
      ['cash', sale({ voucher: null })],
    ] as const) {
      expect(await step.orderFields(other, method, null)).toEqual({ ok: false, message: GIFT_PROOF_MISMATCH });
    }
  });

  it('refuses a voucher sale whose deduction was never made, and passes a sale without one', async () => {
    expect(await step.orderFields(sale(), 'card', null)).toEqual({ ok: false, message: GIFT_PROOF_MISMATCH });
    expect(await step.orderFields(sale({ voucher: null }), 'card', { a: 1 })).toEqual({ ok: true, cardInfo: { a: 1 }, inumberRedemption: null });
  });

  it.each([
    ['created', { success: true, orderId: 'o-1' }, []],
    ['of unknown outcome', { success: false, commitAmbiguous: true }, [['ORDER_COMMIT_RESULT_AMBIGUOUS:0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b', 'manual_review']]],
  ])('after an order %s the record is gone and the deduction is never given back', async (_, outcome, archive) => {
    answers.L1!.push({ data: success });
    await step.redeem(sale(), 'card', 1);
    await step.afterOrder(sale(), outcome);
    expect(journal.read('gift-redemption')).toBeNull();
    expect(archived()).toEqual(archive);
    expect(await step.undo(sale())).toBe(true);
    expect(processes()).toEqual(['L1']);
  });
});

describe('a committed order whose record stays', () => {
  it('holds the record for review and names it, so the order is archived for headquarters', async () => {
    answers.L1!.push({ data: success });
    await step.redeem(sale(), 'card', 1);
    const operationId = (journal.read('gift-redemption') as { operationId: string }).operationId;
    // The first clear (the one after the order) is refused; the archive's own clear goes through.
    let refuse = true;
    journal.bridge.answer('terminal_wal_clear', ({ scope, operationId: id }: Record<string, unknown>) => {
      const current = (journal.live.get(scope as string) as { operationId?: unknown } | undefined)?.operationId;
      if (refuse || current !== id) {
        refuse = false;
        return false;
      }
      journal.live.delete(scope as string);
      return true;
    });
    expect(await step.afterOrder(sale(), { success: true, orderId: 'o-1' })).toBe(operationId);
    expect(archived()).toEqual([['ORDER_COMMITTED_WAL_CLEAR_FAILED:o-1', 'manual_review']]);
    expect(await step.afterOrder(sale({ voucher: null }), { success: true, orderId: 'o-2' })).toBeNull();
  });
});

describe('records left behind', () => {
  it.each([
    ['dispatching', {}, 'STARTUP_RELEASED_FOR_NEW_SALES:dispatching'],
    ['redeemed', { brandAuthCode: 'B1', originalAuthCode: 'O1' }, 'STARTUP_RELEASED_FOR_NEW_SALES:redeemed'],
  ])('go to review and the archive when the dialog opens (%s)', async (state, evidence, reason) => {
    const now = new Date().toISOString();
    journal.put('gift-redemption', {
      version: 1, operationId: '9d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b', clientOrderId: sale().clientOrderId, fingerprint: 'f', paymentMethod: 'card',
      request: { couponNum: '1', compCode: 'M', couponType: '01', amount: 1 }, state, createdAt: now, updatedAt: now, ...evidence,
    });
    await step.releaseAtStartup();
    expect(journal.read('gift-redemption')).toBeNull();
    expect(archived()).toEqual([[reason, 'manual_review']]);
  });

  it('release a stale record before a voucher sale, and leave it alone for a sale without one', async () => {
    const stale = await (await import('./giftJournal')).beginGiftRedemption({
      clientOrderId: '9d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b', fingerprint: 'f', paymentMethod: 'card', request: { couponNum: '1', compCode: 'M', couponType: '01', amount: 1 },
    });
    expect(await step.checkBeforeTender(sale({ voucher: null }))).toBeNull();
    expect(journal.read('gift-redemption')).toEqual(stale);
    expect(await step.checkBeforeTender(sale())).toBeNull();
    expect(journal.read('gift-redemption')).toBeNull();
    expect(archived()).toEqual([['NEW_GIFT_SALE_AUTO_RELEASED_STALE', 'dispatching']]);
    journal.put('gift-redemption', 'damaged');
    expect(await step.checkBeforeTender(sale())).toBe(GIFT_NOT_APPLIED);
    expect(removed).toBe(1);
  });
});
