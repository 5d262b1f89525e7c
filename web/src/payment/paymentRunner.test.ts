// The payment runner between the dialog's screen and its machines: a tender
// choice that cannot go on, a simple pay the simple-pay dialog could not
// settle. The recovery machine is the real one; the voucher step, the split
// panel and the order screen are fakes.
import { describe, expect, it, vi } from 'vitest';
import type { GiftVoucherStep, RedeemOutcome } from '../giftVouchers/giftVoucherStep';
import type { PaymentDialogProps } from '../ordering/orderSeams';
import { installFakeBridge } from '../testkit/fakeBridge';
import { advancePayment, errorMessage, initialPaymentFlow, type PaymentFlowState } from './paymentFlow';
import { createPaymentRecovery, DEFAULT_CHECKOUT_MESSAGE, type PaymentRecoveryDeps } from './paymentRecovery';
import { createPaymentRunner, type PaymentRunner } from './paymentRunner';
import type { PaymentContext } from './saleInHand';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const VOUCHER = { couponNum: '8000000000000017', compCode: 'MIRL', couponType: '01', amount: 2800, couponName: '아메리카노 교환권' };

/** A runner of a 2,800 sale with the given voucher step and split panel; answers it with the dialog's state. */
function runnerOf({ redeemed, splitRefusal = null }: { redeemed?: RedeemOutcome; splitRefusal?: string | null }) {
  installFakeBridge();
  let runner!: PaymentRunner;
  const slot = { load: async () => null, archiveAndClear: async () => undefined, clear: async () => true, update: async (record: never) => record };
  const recovery = createPaymentRecovery({
    ...({ purchase: slot, split: slot, storePrepaid: slot } as unknown as Pick<PaymentRecoveryDeps, 'purchase' | 'split' | 'storePrepaid'>),
    archivePurchase: async () => undefined,
    cancelApproval: async () => false,
    cancelCashReceipt: async () => false,
    readServerOrder: async () => 'unchecked',
    offlineOrders: () => [],
    storeId: () => null,
    operatorSessionValid: () => false,
    isDesktopShell: () => true,
    sale: () => runner.sale(),
    adoptClientOrderId: () => undefined,
    forgetCashReceipt: () => undefined,
    recordEvent: () => undefined,
    recordStranded: async () => undefined,
    forgetStranded: async () => undefined,
    openCashDrawer: async () => undefined,
    appendEmergencyLog: () => true,
    onDeferralStart: () => undefined,
    onReset: () => undefined,
    onChange: () => undefined,
    now: () => Date.now(),
    sleep: async () => undefined,
    uuid: () => 'block-1',
  });
  const gift = {
    generation: () => 1,
    idle: async () => undefined,
    checkBeforeTender: async () => null,
    needsRedemption: () => redeemed !== undefined,
    redeem: vi.fn(async () => redeemed!),
    undo: vi.fn(async () => true),
    result: () => null,
    newSession: () => 2,
  } as unknown as GiftVoucherStep;
  const props = {
    open: true,
    cart: [],
    subtotal: 2800,
    grandTotal: 2800,
    discount: 0,
    discountLines: [],
    isPackaging: false,
    barcodeCode: null,
    inumberRedemption: redeemed ? VOUCHER : null,
    onPaymentStart: vi.fn(),
    onPaymentCancel: vi.fn(),
    onClose: vi.fn(),
  } as unknown as PaymentDialogProps;
  const split = { start: vi.fn(async () => splitRefusal), active: false, cancel: async () => null, panel: null };
  let flow: PaymentFlowState = initialPaymentFlow();
  const live = (): PaymentContext =>
    ({ props, auth: { staff: null, operatorToken: null }, offline: true, storeId: null, deviceOrderToken: null, recovery, gift, split, simplePay: { start: vi.fn() } }) as unknown as PaymentContext;
  runner = createPaymentRunner({
    live,
    state: () => flow,
    send: (event) => {
      const step = advancePayment(flow, event);
      flow = step.state;
      for (const effect of step.effects) runner.run(effect);
    },
  });
  runner.open();
  return { runner, recovery, gift, split, flow: () => flow };
}

describe('a tender choice that cannot go on', () => {
  it('hands a split sale whose record cannot be begun to the recovery, and shows the cashier no code', async () => {
    const sale = runnerOf({ splitRefusal: '복합결제 복구 원장을 준비하지 못했습니다 (SPLIT_PURCHASE_WAL_STORE_CONTEXT_REQUIRED).' });
    sale.runner.run({ type: 'takeTender', tender: 'mixed' });
    await vi.waitFor(() => expect(sale.flow().screen.kind).toBe('failed'));
    expect(errorMessage(sale.flow().screen)).toBe(DEFAULT_CHECKOUT_MESSAGE);
    expect(sale.recovery.marks()).toMatchObject({ recovery: DEFAULT_CHECKOUT_MESSAGE, detail: '복합결제 복구 원장을 준비하지 못했습니다 (SPLIT_PURCHASE_WAL_STORE_CONTEXT_REQUIRED).' });
    expect(sale.recovery.blocksRetry()).toBe(true);
  });

  it.each([
    ['a deduction held for headquarters only warns: no mark, the retry offered', { kind: 'held', message: DEFAULT_CHECKOUT_MESSAGE } as const, false],
    ['a deduction the journal could not keep goes to the recovery', { kind: 'unresolved', message: '기프티콘 차감 성공 결과를 기록할 복구 원장이 없습니다.' } as const, true],
  ])('%s', async (_name, redeemed, blocks) => {
    const sale = runnerOf({ redeemed });
    sale.runner.run({ type: 'takeTender', tender: 'card' });
    await vi.waitFor(() => expect(sale.flow().screen.kind).toBe('failed'));
    expect(errorMessage(sale.flow().screen)).toBe(DEFAULT_CHECKOUT_MESSAGE);
    expect(sale.recovery.marks().unconfirmed).toBe(false);
    expect(sale.recovery.blocksRetry()).toBe(blocks);
  });
});

describe('a simple pay the simple-pay dialog could not settle', () => {
  it('marks the outcome unconfirmed with its text and shows the checkout message', () => {
    const sale = runnerOf({});
    sale.runner.blockSimplePay('간편결제 승인 결과를 확인할 수 없습니다. (단말 응답 없음)');
    expect(errorMessage(sale.flow().screen)).toBe(DEFAULT_CHECKOUT_MESSAGE);
    expect(sale.recovery.marks()).toMatchObject({ unconfirmed: true, detail: '간편결제 승인 결과를 확인할 수 없습니다. (단말 응답 없음)' });
  });
});
