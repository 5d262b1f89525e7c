// Sales with a mobile gift voucher, end to end against the stand-in's voucher
// company and the fake card agent. The card for the rest is refused: the
// voucher's deduction is given back at the company, no order is made and the
// journal is empty again. The cashier tries again with cash: the voucher is
// deducted once more, one order carries it, and the deduction is recorded
// against that order at the company. An amount voucher is given back when the
// cashier steps back from the cash step, and a sale it covers whole is ordered
// without the terminal. What is left of the amount voucher pays part of a
// split sale with card and cash: one approval, one "mixed" order carrying the
// voucher, and the voucher used once. A 3,000 exchange voucher pays a 2,800
// americano whole: deducted for 2,800, used up, recorded against the order.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { approvalReply, waitUntil } from './harness/index.mjs';
import { SEED, addMenuWithDefaults } from './harness/session.mjs';
import { startCounter } from './harness/counter.mjs';

const VOUCHER = '8000000000000017';
const AMOUNT_VOUCHER = '997000000024';
const EXCHANGE_VOUCHER = '8000000000000041';
let harness;
let page;

const card = (name) => page.locator('.menu-card', { hasText: name });
const action = (name) => page.locator('.order-actions button', { hasText: name });
const dialog = () => page.getByRole('dialog', { name: '결제' });
const now = () => harness.standIn.rows('select now()::text as now')[0].now;
const ordersSince = (since) =>
  harness.standIn.rows(
    `select o.id, o.total, o.discount, o.payment_method, p.card_info
       from public.orders o left join public.order_payments p on p.order_id = o.id
      where o.store_id = '${SEED.storeId}' and o.channel = 'pos' and o.created_at > '${since}' order by o.created_at`,
  );
const voucher = () => harness.standIn.rows(`select used, bal_price from edge_functions.gift_vouchers where coupon_num = '${VOUCHER}'`)[0];
const redemptions = () =>
  harness.standIn.rows(
    `select amount, order_id, cancelled_at is not null as cancelled from edge_functions.gift_redemptions
      where coupon_num = '${VOUCHER}' order by created_at`,
  );
const splitRecord = async () => (await harness.native.call('terminal_wal_load', { scope: 'split-purchase' })).ok;
const amountVoucher = () => harness.standIn.rows(`select used, bal_price from edge_functions.gift_vouchers where coupon_num = '${AMOUNT_VOUCHER}'`)[0];
const amountDeductions = () =>
  harness.standIn.rows(
    `select amount, order_id, cancelled_at is not null as cancelled from edge_functions.gift_redemptions
      where coupon_num = '${AMOUNT_VOUCHER}' order by created_at`,
  );
const liveGiftRecord = async () => (await harness.native.call('terminal_wal_load', { scope: 'gift-redemption' })).ok;

const pager = () => page.getByRole('dialog', { name: '진동벨 번호를 입력하세요' });

/** Ends the sale on the success step: no pager number, then a new order. */
async function finishSale({ printReceipt = false } = {}) {
  await pager().getByRole('button', { name: '번호 없이 완료' }).click();
  await pager().waitFor({ state: 'detached' });
  if (printReceipt) await dialog().getByLabel('영수증 출력').check();
  await dialog().getByRole('button', { name: '새 주문 시작' }).click();
  await dialog().waitFor({ state: 'detached' });
}

async function applyVoucher(number) {
  await action('기프티콘').click();
  const gifticon = page.getByRole('dialog', { name: '모바일 쿠폰' });
  await gifticon.getByLabel('쿠폰번호').fill(number);
  await gifticon.getByRole('button', { name: '확인' }).click();
  await gifticon.getByText('사용 가능').waitFor();
  await gifticon.getByRole('button', { name: '적용 →' }).click();
  await gifticon.waitFor({ state: 'detached' });
}

beforeAll(async () => {
  ({ harness, page } = await startCounter());
  await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
  await page.waitForURL('**/order');
  await card('아메리카노').waitFor();
});

afterAll(async () => {
  await harness?.stop();
});

describe('a sale with a gift voucher', () => {
  it('gives the voucher back when the card for the rest is refused, and makes no order', async () => {
    const since = now();
    const d1 = harness.agent.requestsOfKind('D1').length;
    await addMenuWithDefaults(page, '아메리카노');
    await addMenuWithDefaults(page, '아메리카노');
    await applyVoucher(VOUCHER);
    await action('기프티콘 -3,000원').waitFor();
    await page.getByRole('button', { name: '💳 결제하기' }).click();
    await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
    await dialog().getByRole('heading', { name: '결제 수단 선택' }).waitFor();
    expect(await dialog().getByTestId('payment-total').innerText()).toBe('2,600원');
    await harness.shot('gift-01-tenders');

    await harness.agent.push(approvalReply({ SUC: '00', RS04: '8101', MSG: '한도초과 거절' }));
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('alert').filter({ hasText: '한도초과 거절' }).waitFor({ timeout: 60_000 });
    await harness.shot('gift-02-card-refused');

    // One deduction, given back; the voucher is whole again and the journal empty.
    await waitUntil(() => redemptions().some((row) => row.cancelled), 'the deduction to be given back', 15_000);
    expect(redemptions()).toEqual([{ amount: 3000, order_id: null, cancelled: true }]);
    expect(voucher()).toEqual({ used: false, bal_price: 3000 });
    expect(harness.agent.requestsOfKind('D1')).toHaveLength(d1 + 1);
    expect(harness.agent.requestsOfKind('D1').at(-1)[2]).toBe('2600');
    expect(ordersSince(since)).toEqual([]);
    await waitUntil(async () => (await liveGiftRecord()) === null, 'the gift record to be cleared', 10_000);
  });

  it('deducts it again for a cash sale, makes one order with it and records the deduction against that order', async () => {
    const since = now();
    await dialog().getByRole('button', { name: '다시 시도' }).click();
    await dialog().getByRole('button', { name: '💵 현금' }).click();
    // A retry asks the customer question again before the tenders come back.
    await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
    await dialog().getByRole('button', { name: '💵 현금' }).click();
    await dialog().getByRole('heading', { name: '현금 결제' }).waitFor({ timeout: 30_000 });
    expect(voucher()).toEqual({ used: true, bal_price: 0 });
    await harness.shot('gift-03-cash');
    await dialog().getByRole('button', { name: '결제 완료' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot('gift-04-success');

    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    expect(orders[0]).toMatchObject({ total: 2600, discount: 3000, payment_method: 'cash' });
    const rows = redemptions();
    expect(rows).toHaveLength(2);
    expect(orders[0].card_info.inumber_redemption_audit).toMatchObject({
      status: 'record_only_pending',
      coupon_num: VOUCHER,
      amount: 3000,
      result_code: '0000',
    });
    await waitUntil(() => redemptions()[1].order_id === orders[0].id, 'the deduction to be recorded against the order', 15_000);
    expect(redemptions()[1]).toEqual({ amount: 3000, order_id: orders[0].id, cancelled: false });
    expect(await liveGiftRecord()).toBeNull();
    expect(await page.evaluate(() => localStorage.getItem('mirelund_pos_inumber_record_only_queue_v1'))).toBe('[]');
  });

  it('gives an amount voucher back when the cashier steps back, and pays a sale it covers whole without the terminal', async () => {
    await finishSale();
    const since = now();
    const d1 = harness.agent.requestsOfKind('D1').length;
    await addMenuWithDefaults(page, '아메리카노');
    await applyVoucher(AMOUNT_VOUCHER);
    await action('기프티콘 -2,800원').waitFor();
    await page.getByRole('button', { name: '💳 결제하기' }).click();
    await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
    expect(await dialog().getByTestId('payment-total').innerText()).toBe('0원');

    await dialog().getByRole('button', { name: '💵 현금' }).click();
    await dialog().getByRole('heading', { name: '현금 결제' }).waitFor({ timeout: 30_000 });
    expect(amountVoucher()).toEqual({ used: false, bal_price: 7200 });
    await dialog().getByRole('button', { name: '뒤로' }).click();
    await waitUntil(() => amountDeductions().some((row) => row.cancelled), 'the deduction to be given back', 15_000);
    expect(amountVoucher()).toEqual({ used: false, bal_price: 10000 });

    // A second tender choice in the same sale asks the customer question again.
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot('gift-05-covered-whole');
    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    expect(orders[0]).toMatchObject({ total: 0, discount: 2800, payment_method: 'card' });
    expect(harness.agent.requestsOfKind('D1')).toHaveLength(d1);
    await waitUntil(() => amountDeductions()[1]?.order_id === orders[0].id, 'the deduction to be recorded against the order', 15_000);
    expect(amountDeductions()).toEqual([
      { amount: 2800, order_id: null, cancelled: true },
      { amount: 2800, order_id: orders[0].id, cancelled: false },
    ]);
    expect(amountVoucher()).toEqual({ used: false, bal_price: 7200 });
  });

  it('takes the rest of the amount voucher in a split sale with card and cash: one approval, one mixed order with the voucher', async () => {
    await finishSale();
    const since = now();
    const d1 = harness.agent.requestsOfKind('D1').length;
    const deducted = amountDeductions().length;
    for (let i = 0; i < 3; i++) await addMenuWithDefaults(page, '아메리카노');
    await applyVoucher(AMOUNT_VOUCHER);
    await action('기프티콘 -7,200원').waitFor();
    await page.getByRole('button', { name: '💳 결제하기' }).click();
    await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
    expect(await dialog().getByTestId('payment-total').innerText()).toBe('1,200원');

    // The voucher's own cash receipt is asked for first, then the card for a line.
    await dialog().getByLabel('교환권/금액권 현금영수증 발행').check();
    await harness.agent.push(
      approvalReply({ SUC: '00', RS04: '0000', RS09: '731200461', RS08: '261217000461', RS07: '261217103000', RQ04: '010****5678', MSG: '현금영수증 승인' }),
    );
    await harness.agent.push(
      approvalReply({ SUC: '00', RS04: '0000', RS09: '51870031', RS08: '261217070031', RS07: '261217103000', RQ07: '1,000', RQ04: '536148******7788', RS12: '신한카드', MSG: '정상승인' }),
    );
    await dialog().getByRole('button', { name: '＋ 복합결제' }).click();
    await dialog().getByRole('heading', { name: '복합결제' }).waitFor({ timeout: 30_000 });
    // The deduction is made before the first line, and the split record knows it.
    expect(amountVoucher().bal_price).toBe(0);
    expect(await splitRecord()).toMatchObject({ state: 'active', lines: [], giftRedemption: { redemption: { couponNum: AMOUNT_VOUCHER, amount: 7200 } },
      giftCashReceipt: { approval_no: '731200461', amount: 7200, scope: 'gifticon_exchange', coupon_type: '02' },
    });
    await dialog().getByRole('button', { name: '1천원' }).click();
    await dialog().getByRole('button', { name: /💳 카드/ }).click();
    await waitUntil(async () => (await dialog().getByTestId('split-paid').innerText()) === '1,000원', 'the card line', 60_000);
    await dialog().getByRole('button', { name: /💵 현금/ }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot('gift-06-split');

    expect(harness.agent.requestsOfKind('D1')).toHaveLength(d1 + 1);
    expect(harness.agent.requestsOfKind('D1').at(-1)[2]).toBe('1000');
    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    expect(orders[0]).toMatchObject({ total: 1200, discount: 7200, payment_method: 'mixed' });
    expect(orders[0].card_info).toMatchObject({
      split_total: 1200,
      split_payments: [
        { method: 'card', amount: 1000 },
        { method: 'cash', amount: 200 },
      ],
      inumber_redemption_audit: { status: 'record_only_pending', coupon_num: AMOUNT_VOUCHER, amount: 7200, result_code: '0000' },
      receipt_snapshot: { version: 1, total: 1200, gifticon: { usedAmount: 7200, additionalPaymentAmount: 1200 } },
      cash_receipts: [{ approval_no: '731200461', amount: 7200, scope: 'gifticon_exchange' }],
    });
    await waitUntil(() => amountDeductions()[deducted]?.order_id === orders[0].id, 'the deduction to be recorded against the order', 15_000);
    expect(amountDeductions().slice(deducted)).toEqual([{ amount: 7200, order_id: orders[0].id, cancelled: false }]);
    expect(await splitRecord()).toBeNull();
    expect(await liveGiftRecord()).toBeNull();

    const receiptCalls = () => harness.shell.nativeCalls.filter((call) => call.cmd === 'print_receipt').map((call) => call.args.data);
    const printed = receiptCalls().length;
    await finishSale({ printReceipt: true });
    await waitUntil(() => receiptCalls().length > printed, 'the sale receipt');
    const [receipt] = receiptCalls().slice(printed);
    expect(receipt.payment_details).toEqual(expect.arrayContaining(['─ 현금영수증 승인내역 ─', '기프티콘 사용분 (소득공제) 7,200원', '승인번호 731200461']));
    // The voucher's own lines come from the snapshot the service stored with the order.
    expect(receipt.payment_details).toEqual(expect.arrayContaining(['─ 기프티콘 사용내역 ─', '추가 결제액 1,200원']));
  });

  it('takes the 3,000 exchange voucher for a 2,800 americano: the sale paid whole without the terminal, the voucher used up once', async () => {
    const since = now();
    const d1 = harness.agent.requestsOfKind('D1').length;
    const exchange = () => harness.standIn.rows(`select used, bal_price from edge_functions.gift_vouchers where coupon_num = '${EXCHANGE_VOUCHER}'`)[0];
    const deductions = () =>
      harness.standIn.rows(
        `select amount, order_id, cancelled_at is not null as cancelled from edge_functions.gift_redemptions
          where coupon_num = '${EXCHANGE_VOUCHER}' order by created_at`,
      );
    await addMenuWithDefaults(page, '아메리카노');
    await applyVoucher(EXCHANGE_VOUCHER);
    await action('기프티콘 -2,800원').waitFor();
    await page.getByRole('button', { name: '💳 결제하기' }).click();
    await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
    expect(await dialog().getByTestId('payment-total').innerText()).toBe('0원');
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot('gift-07-exchange-voucher');

    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    expect(orders[0]).toMatchObject({ total: 0, discount: 2800, payment_method: 'card' });
    expect(orders[0].card_info.inumber_redemption_audit).toMatchObject({ coupon_num: EXCHANGE_VOUCHER, amount: 2800, result_code: '0000' });
    expect(harness.agent.requestsOfKind('D1')).toHaveLength(d1);
    expect(exchange()).toEqual({ used: true, bal_price: 0 });
    await waitUntil(() => deductions()[0]?.order_id === orders[0].id, 'the deduction to be recorded against the order', 15_000);
    expect(deductions()).toEqual([{ amount: 2800, order_id: orders[0].id, cancelled: false }]);
    expect(await liveGiftRecord()).toBeNull();
    await finishSale();
  });
});
