// A sale paid in parts and a simple payment, end to end against the seed and
// the fake card agent: card + cash make one approval and one order; a second
// card refused and the split cancelled gives the first card back exactly
// once and makes no order; a split sale whose second card cannot be settled
// is held, and the automatic recovery gives its first card back, or, when the
// terminal will not cancel it, reports it to headquarters with the sale; a
// simple payment by barcode makes one approval with the scanned code and one
// order.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { approvalReply, waitUntil } from './harness/index.mjs';
import { SEED } from './harness/session.mjs';
import { enterPager, startCounter, startSale } from './harness/counter.mjs';

let harness;
let page;

const approval = (approvalNo, amount, extra = {}) =>
  approvalReply({
    SUC: '00',
    RS04: '0000',
    RS09: approvalNo,
    RS08: `2612170${approvalNo.slice(-5)}`,
    RS07: '261217103000',
    RQ07: amount.toLocaleString('en-US'),
    RQ04: '536148******7788',
    RS12: '신한카드',
    MSG: '정상승인',
    ...extra,
  });
const declined = approvalReply({ SUC: '01', RS04: '8326', MSG: '한도초과' });
const cancelled = (approvalNo) => approvalReply({ SUC: '00', RS04: '0000', RS09: approvalNo, RS07: '261217103100', MSG: '취소완료' });

const card = (name) => page.locator('.menu-card', { hasText: name });
const dialog = () => page.getByRole('dialog', { name: '결제', exact: true });
const simplePay = () => page.getByRole('dialog', { name: '간편결제', exact: true });
const ordersSince = (since) =>
  harness.standIn.rows(
    `select o.id, o.total, o.payment_method, p.card_info
       from public.orders o left join public.order_payments p on p.order_id = o.id
      where o.store_id = '${SEED.storeId}' and o.channel = 'pos' and o.created_at > '${since}' order by o.created_at`,
  );
const now = () => harness.standIn.rows('select now()::text as now')[0].now;
const counts = () => ({ d1: harness.agent.requestsOfKind('D1').length, d4: harness.agent.requestsOfKind('D4').length });
const receiptCalls = () => harness.shell.nativeCalls.filter((call) => call.cmd === 'print_receipt').map((call) => call.args.data);
const splitRecord = async () => (await harness.native.call('terminal_wal_load', { scope: 'split-purchase' })).ok;

async function finishSale() {
  await dialog().getByRole('button', { name: '새 주문 시작' }).click();
  await dialog().waitFor({ state: 'detached' });
}

beforeAll(async () => {
  ({ harness, page } = await startCounter());
  if (!page.url().endsWith('/order')) {
    await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
    await page.waitForURL('**/order');
  }
  await card('아메리카노').waitFor();
});

afterAll(async () => {
  await harness?.stop();
});

describe('a split sale', () => {
  it('pays card 1,000 and cash 1,800 with one approval and one order', async () => {
    const since = now();
    const before = counts();
    await harness.agent.push(approval('51870001', 1000));
    await startSale(page);
    await dialog().getByRole('button', { name: '＋ 복합결제' }).click();
    await dialog().getByRole('heading', { name: '복합결제' }).waitFor();
    await dialog().getByRole('button', { name: '1천원' }).click();
    await harness.shot('split-01-amount');
    await dialog().getByRole('button', { name: /💳 카드/ }).click();
    await waitUntil(async () => (await dialog().getByTestId('split-paid').innerText()) === '1,000원', 'the card line', 60_000);
    expect(await dialog().getByTestId('split-lines').innerText()).toContain('1. 신용카드');
    expect(await dialog().getByTestId('split-remaining').innerText()).toBe('1,800원');
    await harness.shot('split-02-card-line');
    await dialog().getByRole('button', { name: /💵 현금/ }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot('split-03-success');
    await enterPager(page, 21);

    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 });
    expect(harness.agent.requestsOfKind('D1').at(-1)[2]).toBe('1000');
    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    expect(orders[0]).toMatchObject({ total: 2800, payment_method: 'mixed' });
    expect(orders[0].card_info).toMatchObject({
      split_total: 2800,
      split_paid_total: 2800,
      split_payments: [
        { method: 'card', amount: 1000, kicc_terminal: { approval_no: '51870001', payment_method: 'credit' } },
        { method: 'cash', amount: 1800, cash_received: 1800 },
      ],
    });
    expect(await splitRecord()).toBeNull();

    const printed = receiptCalls().length;
    await dialog().getByLabel('영수증 출력').check();
    await finishSale();
    await waitUntil(() => receiptCalls().length > printed, 'the sale receipt');
    const [receipt] = receiptCalls().slice(printed);
    expect(receipt.payments).toEqual([
      { label: '신용카드', amount: 1000 },
      { label: '현금', amount: 1800 },
    ]);
    expect(receipt.payment_details).toContain('신용카드 1,000원 승인번호 51870001');
  });

  it('gives the first card back once when the second is refused and the split is cancelled, with no order', async () => {
    const since = now();
    const before = counts();
    await harness.agent.push(approval('51870002', 1000));
    await harness.agent.push(declined);
    await harness.agent.push(cancelled('51870002'));
    await startSale(page);
    await dialog().getByRole('button', { name: '＋ 복합결제' }).click();
    await dialog().getByRole('button', { name: '1천원' }).click();
    await dialog().getByRole('button', { name: /💳 카드/ }).click();
    await waitUntil(async () => (await dialog().getByTestId('split-paid').innerText()) === '1,000원', 'the card line', 60_000);
    await dialog().getByRole('button', { name: /💳 카드/ }).click();
    await dialog().getByRole('alert').filter({ hasText: '한도초과' }).waitFor({ timeout: 60_000 });
    await harness.shot('split-04-second-card-refused');
    expect(await splitRecord()).toMatchObject({ state: 'active', lines: [{ method: 'card', amount: 1000 }] });

    await dialog().getByRole('button', { name: '복합결제 취소' }).click();
    await dialog().getByRole('heading', { name: '결제 수단 선택' }).waitFor({ timeout: 60_000 });
    await harness.shot('split-05-cancelled');
    expect(counts()).toEqual({ d1: before.d1 + 2, d4: before.d4 + 1 });
    const [cancel] = harness.agent.requestsOfKind('D4').slice(before.d4);
    expect(cancel.join('^')).toContain('51870002');
    expect(ordersSince(since)).toEqual([]);
    expect(await splitRecord()).toBeNull();
    await dialog().getByRole('button', { name: '닫기' }).click();
    await page.getByRole('button', { name: '🗑️ 전체 삭제' }).click();
    await page.getByText('주문할 상품을 선택하세요').waitFor();
  });
});

/** Pays a 1,000 card line (approval `approvalNo`), then a second card line the agent cannot answer, nor its last transaction. */
async function holdSplitSaleAfterFirstCard(approvalNo) {
  await harness.agent.push(approval(approvalNo, 1000));
  await startSale(page);
  await dialog().getByRole('button', { name: '＋ 복합결제' }).click();
  await dialog().getByRole('button', { name: '1천원' }).click();
  await dialog().getByRole('button', { name: /💳 카드/ }).click();
  await waitUntil(async () => (await dialog().getByTestId('split-paid').innerText()) === '1,000원', 'the card line', 60_000);
  for (let reply = 0; reply < 4; reply += 1) await harness.agent.push(approvalReply({}, { status: 500, body: 'agent fault' }));
}

const splitArchive = async () => (await harness.native.call('terminal_wal_load', { scope: 'split-purchase-archive' })).ok;

describe('a split sale whose second card cannot be settled', () => {
  it('gives the first card back once through the recovery, keeps the record for headquarters and offers no retry until then', async () => {
    const since = now();
    const before = counts();
    // The agent fails the second card and every look-up of its last transaction; then it cancels.
    await holdSplitSaleAfterFirstCard('51870004');
    await harness.agent.push(cancelled('51870004'));
    await dialog().getByRole('button', { name: /💳 카드/ }).click();
    await dialog().getByRole('heading', { name: /결제 실패/ }).waitFor({ timeout: 90_000 });
    await harness.shot('split-06-second-card-unsettled');
    expect(await dialog().getByRole('alert').innerText()).toBe('결제가 완료되지 않았습니다. 다시 결제해 주세요.');
    // Nothing is offered again until the sale has been handed to headquarters.
    await dialog().getByRole('button', { name: '다시 시도' }).waitFor({ timeout: 30_000 });
    expect(counts()).toEqual({ d1: before.d1 + 2, d4: before.d4 + 1 });
    expect(harness.agent.requestsOfKind('D4').at(-1).join('^')).toContain('51870004');
    expect(ordersSince(since)).toEqual([]);
    expect(await splitRecord()).toBeNull();
    const archive = await splitArchive();
    expect(archive.entries.at(-1)).toMatchObject({
      reason: expect.stringMatching(/^POS_AUTO_DEFERRED_RECONCILIATION:/),
      entry: { state: 'manual_review', reason: 'TERMINAL_APPROVAL_RESULT_AMBIGUOUS:AUTO_TERMINAL_CANCEL', lines: [{ method: 'card', compensationCompleted: true }] },
    });
    await dialog().getByRole('button', { name: '다시 시도' }).click();
    await dialog().getByRole('button', { name: '닫기' }).click();
    await page.getByRole('button', { name: '🗑️ 전체 삭제' }).click();
    await page.getByText('주문할 상품을 선택하세요').waitFor();
  });
});

describe('a simple payment by barcode', () => {
  it('sends the scanned code once and makes one order', async () => {
    const since = now();
    const before = counts();
    const code = '281234567890123456';
    await harness.agent.push(approval('61870003', 2800, { RS12: '카카오페이', RS21: 'KAKAOPAY' }));
    await startSale(page);
    await dialog().getByRole('button', { name: '📱 간편결제' }).click();
    await simplePay().getByRole('heading', { name: '간편결제 선택' }).waitFor();
    await harness.shot('simple-01-brands');
    await simplePay().getByRole('button', { name: /카카오페이/ }).click();
    await simplePay().getByRole('heading', { name: '카카오페이 결제' }).waitFor();
    await harness.shot('simple-02-scan');
    // A scanner types its code as one burst: the driver's own key presses may pause, under load,
    // longer than the pause that ends a scan, so the burst is given to the page in one go.
    await page.evaluate((digits) => {
      for (const key of [...digits, 'Enter']) window.dispatchEvent(new KeyboardEvent('keydown', { key, code: key === 'Enter' ? 'Enter' : `Digit${key}` }));
    }, code);
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot('simple-03-success');
    await enterPager(page, 22);

    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 });
    expect(harness.agent.requestsOfKind('D1').at(-1).join('^')).toContain(code);
    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    // A simple payment is stored as a card payment; its evidence says "easy".
    expect(orders[0]).toMatchObject({ total: 2800, payment_method: 'card' });
    expect(orders[0].card_info.kicc_terminal).toMatchObject({ approval_no: '61870003', payment_method: 'easy' });
    await finishSale();
  });
});

describe('a split sale whose first card the terminal will not give back', () => {
  it('reports the charged card line to headquarters with the sale, and lets go of the split record only once it is kept', async () => {
    const since = now();
    const before = counts();
    await holdSplitSaleAfterFirstCard('51870005');
    // Both of the recovery's cancellations are refused.
    for (let reply = 0; reply < 2; reply += 1) await harness.agent.push(approvalReply({ SUC: '01', RS04: '7001', MSG: '취소 불가 거래' }));
    await dialog().getByRole('button', { name: /💳 카드/ }).click();
    await dialog().getByRole('heading', { name: /결제 실패/ }).waitFor({ timeout: 90_000 });
    await dialog().getByRole('button', { name: '다시 시도' }).waitFor({ timeout: 60_000 });
    await harness.shot('split-07-card-not-given-back');
    expect(counts()).toEqual({ d1: before.d1 + 2, d4: before.d4 + 2 });
    expect(ordersSince(since)).toEqual([]);
    expect(await splitRecord()).toBeNull();
    const { entry: held } = (await splitArchive()).entries.at(-1);
    expect(held).toMatchObject({ state: 'manual_review', lines: [{ method: 'card', amount: 1000 }] });
    expect(held.lines[0].compensationCompleted).toBeUndefined();
    const purchaseArchive = (await harness.native.call('terminal_wal_load', { scope: 'purchase-archive' })).ok;
    expect(purchaseArchive.entries.at(-1)).toMatchObject({
      reason: 'STRANDED_TERMINAL_APPROVAL:AUTO_COMPENSATION',
      entry: { kind: 'stranded-terminal-approval', clientOrderId: held.clientOrderId, method: 'card', amount: 1000, approval: { approval_no: '51870005' } },
    });

    // The next report of the payments still open gives it to headquarters: the page's start makes one,
    // and one follows every minute (the start's may find the journal too busy to read under load).
    await page.reload();
    const reported = () =>
      harness.standIn.rows(
        `select item from public.payment_recovery_items
          where store_id = '${SEED.storeId}' and item ->> 'client_order_id' = '${held.clientOrderId}'`,
      );
    await waitUntil(() => reported().length > 0, 'the stranded approval to reach headquarters', 150_000);
    expect(reported()).toEqual([
      {
        item: expect.objectContaining({
          approval_no: '51870005',
          amount: 1000,
          method: 'card',
          source: 'purchase_archive',
          wal_state: 'manual_review',
          wal_reason: 'STRANDED_TERMINAL_APPROVAL:AUTO_COMPENSATION',
        }),
      },
    ]);
  }, 300_000);
});
