// Stamps of a member's sale at the counter, against the stand-in's seed and a
// pseudo-terminal receipt printer: the seed's member one stamp short links to
// a cash sale of one americano, the server earns her stamp and issues her
// reward coupon, and the receipt prints the "적립 고객" line with the server's
// stamp lines; the sale's refund takes the stamp back, withdraws the unused
// coupon and prints the reversal on the refund receipt.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, waitUntil } from './harness/index.mjs';
import { SEED, addMenuWithDefaults, logIn, pair } from './harness/session.mjs';
import { enterPager } from './harness/counter.mjs';

const MEMBER = { id: '5b1c0de0-0000-4000-8000-0000000000c6', phone: '01077778888' };
let harness;
let page;
let sale;

const payment = () => page.getByRole('dialog', { name: '결제' });
const receiptCalls = () => harness.shell.nativeCalls.filter((call) => call.cmd === 'print_receipt').map((call) => call.args.data);
const printed = (text) =>
  harness.printers.waitFor('COM1', (bytes) => new TextDecoder('euc-kr').decode(bytes).includes(text), 30_000);
const stampCard = () =>
  harness.standIn.rows(`select stamp_count from pos_private.member_stamps where store_id = '${SEED.storeId}' and user_id = '${MEMBER.id}'`)[0].stamp_count;
const rewardCoupons = () =>
  harness.standIn.rows(`select c.status from pos_private.coupon_codes c join pos_private.stamp_reward_coupons r on r.code_id = c.id
                         where r.user_id = '${MEMBER.id}'`).map((row) => row.status);

/** Waits for the next receipt record sent to the printer after `before` and answers it. */
async function nextReceipt(before) {
  await waitUntil(() => receiptCalls().length > before, 'the receipt', 30_000);
  return receiptCalls()[before];
}

beforeAll(async () => {
  harness = await startHarness({ printers: ['COM1', 'COM2'], agent: { replies: [] } });
  await harness.native.call('set_printer_config', {
    printers: [
      { port: 'COM1', baud_rate: 115200, receipt: true, kitchen: false },
      { port: 'COM2', baud_rate: 115200, receipt: false, kitchen: true },
    ],
  });
  page = await harness.open('/');
  await pair(page);
  await waitUntil(() => harness.logged('[KICC] 부팅 점검'), 'the start preflight to end', 30_000);
  // The manager sells and refunds: a refund needs the refund right.
  await logIn(page, SEED.manager);
  await harness.displayPrinterChecked();
  await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
  await page.waitForURL('**/order');
  await page.locator('.menu-card', { hasText: '아메리카노' }).waitFor();
  harness.printers.clear('COM1');
});

afterAll(async () => {
  await harness?.stop();
});

describe('stamps at the counter', () => {
  it('earns the linked member her stamp, issues her reward coupon and prints both on the receipt', async () => {
    expect(stampCard()).toBe(9);
    await addMenuWithDefaults(page, '아메리카노');
    await page.getByRole('button', { name: '💳 결제하기' }).click();
    await page.getByRole('button', { name: '예 (고객 선택)' }).click();
    const panel = page.getByRole('dialog', { name: '회원 / 선결제 고객 — 결제에 연결' });
    // The eleventh digit looks the member up; the payment dialog opens once she is linked.
    for (const digit of MEMBER.phone) await panel.locator('.customer-keypad button', { hasText: new RegExp(`^${digit}$`) }).click();
    await payment().getByRole('heading', { name: '결제 수단 선택' }).waitFor({ timeout: 30_000 });
    await harness.shot('stamps-01-member-linked');
    await payment().getByRole('button', { name: '💵 현금' }).click();
    await payment().getByRole('button', { name: '+5천' }).click();
    await payment().getByRole('button', { name: '결제 완료' }).click();
    await payment().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await enterPager(page, 5);

    [sale] = harness.standIn.rows(
      `select id, order_number, display_number, receipt_snapshot -> 'stamp_receipt' as stamp_receipt from public.orders
        where store_id = '${SEED.storeId}' and channel = 'pos' and user_id = '${MEMBER.id}'`,
    );
    expect(sale.stamp_receipt).toEqual({ added: 1, current_count: 0, target_count: 10, is_completed: true, coupons_issued: 1, is_backfilled: false });
    expect(stampCard()).toBe(0);
    expect(rewardCoupons()).toEqual(['issued']);

    await harness.printers.take('COM1'); // the drawer's pulse
    const before = receiptCalls().length;
    await payment().getByLabel('영수증 출력').check();
    await payment().getByRole('button', { name: '새 주문 시작' }).click();
    const receipt = await nextReceipt(before);
    const lines = ['적립 고객: 010-****-8888', '스탬프 적립: +1개 (누적 0/10)', '[쿠폰] 스탬프 보상 쿠폰이 발급되었습니다'];
    const at = receipt.payment_details.indexOf(lines[0]);
    expect(receipt.payment_details.slice(at, at + 3)).toEqual(lines);
    await printed('스탬프 적립: +1개 (누적 0/10)');
    await harness.shot('stamps-02-sale-printed');
  });

  it('takes the stamp back with the refund, withdraws the unused coupon and prints the reversal', async () => {
    expect(sale).toBeDefined();
    // Picked up by the customer; refunded later from the refund dialog.
    harness.standIn.sql(`update public.orders set status = 'completed' where id = '${sale.id}'`);
    await page.getByRole('link', { name: /매출/ }).click();
    await page.getByRole('button', { name: '환불 처리', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: '환불 처리' });
    await dialog.getByLabel('주문번호 검색').fill(sale.order_number);
    await dialog.getByRole('button', { name: '조회' }).click();
    // The list shows the number the customer's receipt carries.
    await dialog.getByRole('button', { name: new RegExp(`^${sale.display_number} `) }).click();
    harness.printers.clear('COM1');
    const before = receiptCalls().length;
    await dialog.getByRole('button', { name: '환불', exact: true }).click();
    await page.getByRole('dialog', { name: '환불 확정' }).getByRole('button', { name: '환불 확정' }).click();

    const receipt = await nextReceipt(before);
    expect(receipt.receipt_kind).toBe('refund');
    expect(receipt.payment_details).toEqual(expect.arrayContaining(['스탬프 차감: -1개 (잔여 9/10)', '미사용 보상 쿠폰 1장 회수']));
    await printed('스탬프 차감: -1개 (잔여 9/10)');
    await harness.shot('stamps-03-refund-printed');
    expect(stampCard()).toBe(9);
    expect(rewardCoupons()).toEqual(['revoked']);
  });
});
