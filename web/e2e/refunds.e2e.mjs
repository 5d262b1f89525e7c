// Refunds of paid orders against the stand-in, the fake card agent and a
// pseudo-terminal receipt printer: a card sale refunded from the queue screen
// sends one cancellation, settles the refund outbox and prints the refund
// receipt; a cancellation whose answer is lost is completed after a reload
// from the terminal's last transaction, without a second cancellation; a
// cash sale is refunded in part from the refund dialog; a discounted sale is
// refunded whole for what was paid and a 0-won sale with no money moved; the
// whole refund of a sale paid partly by a gift voucher prints the sale's own
// figures with the voucher line before the card refund.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { approvalReply, startHarness, waitUntil } from './harness/index.mjs';
import { addMenuWithDefaults, logIn, pair, SEED } from './harness/session.mjs';
import { enterPager } from './harness/counter.mjs';

let harness;
let page;

const sql = (statement) => harness.standIn.sql(statement);
const orderRow = (id) => harness.standIn.rows(`select status, refund_status from public.orders where id = '${id}'`)[0];
const outbox = async () => (await harness.native.call('terminal_wal_load', { scope: 'refund' })).ok;

/** Now as the terminal writes it: YYMMDDhhmmss in Korea time. */
const terminalNow = () => new Date(Date.now() + 9 * 3_600_000).toISOString().replace(/\D/g, '').slice(2, 14);

/** The server's receipt of a sale, as the order commit stores it: refund receipts are built from it. */
const receiptSnapshot = ({ id, number, total, method, cardInfo = null }) =>
  JSON.stringify({
    version: 2,
    order_id: id,
    order_number: number,
    display_number: number,
    captured_at: new Date().toISOString(),
    pricing: { version: 1, items: [{ name: '카페라떼', qty: 2, unitPrice: total / 2 }], subtotal: total, discount: 0, total },
    payments: [{ id: `${id}-p`, method, amount: total, status: 'approved', paid_at: new Date().toISOString(), card_info: cardInfo }],
  });

const printedText = () => new TextDecoder('euc-kr').decode(Buffer.from(harness.printers.received('COM1')));

/** A card sale of the store, paid at the terminal with the given approval. */
function storeCardSale({ id, number, approvalNo, total = 6000 }) {
  const terminal = { approval_no: approvalNo, transaction_id: `2612170${approvalNo.slice(-5)}`, transaction_date: '261217093000', card_name: '시범카드', card_no: '5365-****-****-1234' };
  const cardInfo = JSON.stringify({ kicc_terminal: terminal });
  const snapshot = receiptSnapshot({ id, number, total, method: 'card', cardInfo: { kicc_terminal: terminal } });
  sql(`insert into public.orders (id, store_id, order_number, display_number, status, channel, pickup_type, total, subtotal, payment_method, receipt_snapshot)
       values ('${id}', '${SEED.storeId}', '${number}', '${number}', 'ready', 'pos', 'takeout', ${total}, ${total}, 'card', '${snapshot}');
       insert into public.order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price, selected_options)
       values ('${id}', '${SEED.storeId}', 1, '카페라떼', 2, ${total / 2}, ${total}, '[]');
       insert into public.order_payments (order_id, store_id, method, amount, card_info, paid_at)
       values ('${id}', '${SEED.storeId}', 'card', ${total}, '${cardInfo}', now() - interval '10 minutes');`);
}

const card = (number) => page.locator('.queue-card', { has: page.locator('.queue-card-number', { hasText: new RegExp(`^${number}$`) }) });
const reasonDialog = () => page.getByRole('dialog', { name: '환불 확인' });

async function openQueue() {
  await page.locator('.login-staff-card, .layout-header').first().waitFor();
  if (await page.locator('.login-staff-card').count()) await logIn(page, SEED.manager);
  await page.getByRole('link', { name: /주문내역/ }).click();
  await page.locator('[data-screen="queue"]').waitFor();
}

/**
 * Waits for the refund's error, confirming again while the page is still busy with another
 * refund (its automatic resume may hold the counter for a moment after the previous test).
 */
async function refundErrorAfterBusy() {
  const error = reasonDialog().locator('.queue-dialog-error');
  for (let attempt = 0; attempt < 30; attempt += 1) {
    await error.waitFor({ timeout: 60_000 });
    if (!(await error.textContent()).includes('다른 환불/취소가 처리 중입니다')) return;
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await reasonDialog().getByRole('button', { name: '환불 확인' }).click();
  }
}

async function refundFromQueue(number) {
  await card(number).waitFor({ timeout: 30_000 });
  await card(number).getByRole('button', { name: '환불' }).click();
  await reasonDialog().locator('select').selectOption('damage');
  await reasonDialog().getByRole('button', { name: '환불 확인' }).click();
}

beforeAll(async () => {
  harness = await startHarness({ printers: ['COM1'], agent: { replies: [] } });
  await harness.native.call('set_printer_config', { printers: [{ port: 'COM1', baud_rate: 115200, receipt: true, kitchen: true }] });
  page = await harness.open('/');
  await pair(page);
  await logIn(page, SEED.manager);
  await openQueue();
});

afterAll(async () => {
  await harness?.stop();
});

describe('refunds', () => {
  it('refunds a card sale with one cancellation, settles the outbox and prints the refund receipt', async () => {
    const id = '5b1c0de0-0000-4000-8000-00000000f281';
    storeCardSale({ id, number: 'R281', approvalNo: '30002810' });
    await harness.agent.push(approvalReply({ SUC: '00', RS04: '0000', RS09: '90002811', RS08: '261217002811', RS07: terminalNow(), MSG: '취소승인' }));
    harness.printers.clear('COM1');
    await refundFromQueue('R281');
    await page.getByText('주문 R281 환불을 완료했습니다.').waitFor({ timeout: 60_000 });

    const [cancellation] = harness.agent.requestsOfKind('D4');
    expect(harness.agent.requestsOfKind('D4')).toHaveLength(1);
    expect(cancellation.join('^')).toContain('30002810');
    expect(orderRow(id)).toEqual({ status: 'refunded', refund_status: 'full' });
    expect(await outbox()).toBeNull();

    await waitUntil(() => Buffer.from(harness.printers.received('COM1')).includes('90002811'), 'the refund receipt', 30_000);
    const bytes = Buffer.from(harness.printers.received('COM1')).toString('latin1');
    expect(bytes).toContain('R281');
    expect(bytes).toContain('30002810');
    await harness.shot('refunds-01-card-refunded');
  });

  it('completes a refund whose terminal answer was lost after a reload, without a second cancellation', async () => {
    const id = '5b1c0de0-0000-4000-8000-00000000f282';
    storeCardSale({ id, number: 'R282', approvalNo: '30002820' });
    // The agent takes the cancellation and closes the connection without an answer.
    await harness.agent.push({ behaviour: 'close' });
    await refundFromQueue('R282');
    await refundErrorAfterBusy();
    await harness.shot('refunds-02-answer-lost');
    expect(harness.agent.requestsOfKind('D4')).toHaveLength(2);
    const [job] = (await outbox()).jobs;
    expect(job).toMatchObject({ orderId: id, phase: 'manual_review', effects: [{ id: 'd4:root', state: 'ambiguous', attempts: 1 }] });
    expect(orderRow(id).status).toBe('ready');

    // The terminal's last transaction is that cancellation.
    await harness.agent.push(
      approvalReply({ SUC: '00', RS04: '0000', RQ01: 'D4', RQ07: '6000', RQ06: '30002820', RS09: '90002821', RS08: '261217002821', RS07: terminalNow() }),
    );
    await page.reload();
    await openQueue();
    await waitUntil(() => orderRow(id).status === 'refunded', 'the resumed refund', 60_000);
    await waitUntil(async () => (await outbox()) === null, 'the settled outbox', 30_000);
    expect(harness.agent.requestsOfKind('LA')).toHaveLength(1);
    expect(harness.agent.requestsOfKind('D4')).toHaveLength(2);
    await page.getByRole('button', { name: '환불 처리 완료' }).waitFor();
    await harness.shot('refunds-03-resumed');
  });

  it('refunds part of a cash sale from the refund dialog', async () => {
    const id = '5b1c0de0-0000-4000-8000-00000000f283';
    sql(`insert into public.orders (id, store_id, order_number, display_number, status, channel, pickup_type, total, subtotal, payment_method)
         values ('${id}', '${SEED.storeId}', 'R283', 'R283', 'completed', 'pos', 'takeout', 7500, 7500, 'cash');
         insert into public.order_items (id, order_id, store_id, line_no, menu_name, quantity, unit_price, total_price)
         values ('5b1c0de0-0000-4000-8000-00000000f2a1', '${id}', '${SEED.storeId}', 1, '카페라떼', 2, 3000, 6000),
                ('5b1c0de0-0000-4000-8000-00000000f2a2', '${id}', '${SEED.storeId}', 2, '쿠키', 1, 1500, 1500);
         insert into public.order_payments (order_id, store_id, method, amount) values ('${id}', '${SEED.storeId}', 'cash', 7500);`);
    await page.getByRole('link', { name: /매출/ }).click();
    await page.getByRole('button', { name: '환불 처리', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: '환불 처리' });
    await dialog.getByLabel('주문번호 검색').fill('R283');
    await dialog.getByRole('button', { name: '조회' }).click();
    await dialog.locator('.refund-order', { hasText: 'R283' }).click();
    await dialog.getByRole('tab', { name: '부분 환불' }).click();
    await dialog.getByLabel('쿠키 선택').uncheck();
    await dialog.getByLabel('카페라떼 환불 수량').fill('1');
    await dialog.getByText('부분 환불로 처리됩니다.').waitFor();
    await dialog.getByRole('button', { name: '환불', exact: true }).click();
    const confirm = page.getByRole('dialog', { name: '환불 확정' });
    await confirm.getByText('3,000원').waitFor();
    await harness.shot('refunds-04-partial-confirm');
    await confirm.getByRole('button', { name: '환불 확정' }).click();
    await dialog.getByText(/R283 부분 환불이 완료되었습니다\./).waitFor({ timeout: 60_000 });
    // The reloaded order shows the refund in its history and what is left to refund.
    await dialog.getByText('기환불 1/2').waitFor();
    await dialog.locator('.refund-history td', { hasText: '카페라떼 x1' }).waitFor();
    expect(await dialog.locator('.refund-facts dd').nth(2).textContent()).toBe('3,000원');
    // What is left to refund is what was paid less the refund.
    expect(await dialog.locator('.refund-facts dd').nth(1).textContent()).toBe('4,500원');
    await harness.shot('refunds-05-partial-done');

    expect(orderRow(id)).toEqual({ status: 'completed', refund_status: 'partial' });
    expect(harness.standIn.rows(`select refund_amount from edge_functions.reversal_operations where order_id = '${id}' and finalized_at is not null`)).toEqual([
      { refund_amount: 3000 },
    ]);
    expect(harness.agent.requestsOfKind('D4')).toHaveLength(2);
    expect(await outbox()).toBeNull();
  });

  it('refunds a discounted sale wholly for what was paid, and a 0-won sale with no money moved', async () => {
    const dialog = page.getByRole('dialog', { name: '환불 처리' });
    if (!(await dialog.count())) {
      await page.getByRole('link', { name: /매출/ }).click();
      await page.getByRole('button', { name: '환불 처리', exact: true }).click();
    }
    const cases = [
      // 바닐라라떼 4,000 less a 1,000 won coupon: 3,000 paid in cash.
      { id: '5b1c0de0-0000-4000-8000-00000000f286', number: 'R286', price: 4000, paid: 3000, shown: '3,000원' },
      // A reward drink: nothing paid.
      { id: '5b1c0de0-0000-4000-8000-00000000f287', number: 'R287', price: 4500, paid: 0, shown: '0원' },
    ];
    for (const { id, number, price, paid, shown } of cases) {
      sql(`insert into public.orders (id, store_id, order_number, display_number, status, channel, pickup_type, total, subtotal, discount, payment_method)
           values ('${id}', '${SEED.storeId}', '${number}', '${number}', 'completed', 'pos', 'takeout', ${paid}, ${price}, ${price - paid}, 'cash');
           insert into public.order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price)
           values ('${id}', '${SEED.storeId}', 1, '바닐라라떼', 1, ${price}, ${price});
           insert into public.order_payments (order_id, store_id, method, amount) values ('${id}', '${SEED.storeId}', 'cash', ${paid});`);
      await dialog.getByLabel('주문번호 검색').fill(number);
      await dialog.getByRole('button', { name: '조회' }).click();
      await dialog.locator('.refund-order', { hasText: number }).click();
      await dialog.getByText('전체 환불로 처리됩니다.').waitFor();
      expect(await dialog.locator('.refund-total strong').textContent()).toBe(shown);
      await dialog.getByRole('button', { name: '환불', exact: true }).click();
      const confirm = page.getByRole('dialog', { name: '환불 확정' });
      await confirm.getByText(shown, { exact: true }).waitFor();
      await confirm.getByRole('button', { name: '환불 확정' }).click();
      await dialog.getByText(new RegExp(`${number} 전체 환불이 완료되었습니다\\.`)).waitFor({ timeout: 60_000 });
      expect(orderRow(id)).toEqual({ status: 'refunded', refund_status: 'full' });
      expect(harness.standIn.rows(`select refund_amount from edge_functions.reversal_operations where order_id = '${id}' and finalized_at is not null`)).toEqual([
        { refund_amount: paid },
      ]);
    }
    await harness.shot('refunds-05b-discounted-whole');
  });

  it('refunds a card sale made through the payment dialog by the evidence the dialog kept', async () => {
    const since = harness.standIn.rows('select now()::text as now')[0].now;
    // The refund dialog of the test before is still open on the sales screen.
    await page.goto(new URL('/order', page.url()).href);
    await page.locator('.login-staff-card, .layout-header').first().waitFor();
    if (await page.locator('.login-staff-card').count()) await logIn(page, SEED.manager);
    if (!page.url().endsWith('/order')) {
      await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
      await page.waitForURL('**/order');
    }
    await page.locator('.menu-card', { hasText: '아메리카노' }).waitFor();
    await addMenuWithDefaults(page, '아메리카노');
    await page.getByRole('button', { name: '💳 결제하기' }).click();
    await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
    const payment = page.getByRole('dialog', { name: '결제', exact: true });
    await payment.getByRole('heading', { name: '결제 수단 선택' }).waitFor();
    const total = Number((await payment.getByTestId('payment-total').innerText()).replace(/\D/g, ''));
    await harness.agent.push(
      approvalReply({ SUC: '00', RS04: '0000', RQ01: 'D1', RS09: '30002840', RS08: '261217002840', RS07: terminalNow(), RQ07: total.toLocaleString('en-US'), RQ04: '536148******7788', RS12: '시범카드', MSG: '정상승인' }),
    );
    await payment.getByRole('button', { name: '💳 신용카드' }).click();
    await payment.getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await enterPager(page, 12);
    await payment.getByRole('button', { name: '새 주문 시작' }).click();
    await payment.waitFor({ state: 'detached' });
    const [order] = harness.standIn.rows(
      `select o.id, o.display_number, p.card_info from public.orders o join public.order_payments p on p.order_id = o.id
        where o.store_id = '${SEED.storeId}' and o.channel = 'pos' and o.created_at > '${since}'`,
    );
    expect(order.card_info.kicc_terminal).toMatchObject({ approval_no: '30002840', payment_method: 'credit', evidence_status: 'complete', raw: { RS09: '30002840' } });

    const d4 = harness.agent.requestsOfKind('D4').length;
    await harness.agent.push(approvalReply({ SUC: '00', RS04: '0000', RS09: '90002841', RS08: '261217002841', RS07: terminalNow(), MSG: '취소승인' }));
    await openQueue();
    // A new counter order is refunded once it is made ready, as the cards of the tests before.
    await card(order.display_number).waitFor({ timeout: 30_000 });
    await card(order.display_number).getByRole('button', { name: '완료', exact: true }).click();
    await card(order.display_number).getByRole('button', { name: '픽업완료' }).waitFor({ timeout: 30_000 });
    await refundFromQueue(order.display_number);
    await page.getByText(`주문 ${order.display_number} 환불을 완료했습니다.`).waitFor({ timeout: 60_000 });
    const cancellations = harness.agent.requestsOfKind('D4');
    expect(cancellations).toHaveLength(d4 + 1);
    expect(cancellations.at(-1).join('^')).toContain('30002840');
    expect(cancellations.at(-1)[2]).toBe(String(total));
    expect(orderRow(order.id).refund_status).toBe('full');
    await harness.shot('refunds-06-dialog-card-refunded');
  });

  it('cancels a pending order paid from a store prepaid balance: the balance comes back and the slip says so', async () => {
    const id = '5b1c0de0-0000-4000-8000-00000000f284';
    const userId = '5b1c0de0-0000-4000-8000-00000000f2c4';
    sql(`insert into public.store_prepaid_accounts (store_id, user_id, customer_name, customer_number, balance)
           values ('${SEED.storeId}', '${userId}', '환불 고객', '99002840', 20000);
         insert into public.orders (id, store_id, order_number, display_number, status, channel, pickup_type, total, subtotal, payment_method, receipt_snapshot)
           values ('${id}', '${SEED.storeId}', 'R284', 'R284', 'accepted', 'pos', 'takeout', 6000, 6000, 'store_prepaid',
                   '${receiptSnapshot({ id, number: 'R284', total: 6000, method: 'store_prepaid' })}');
         insert into public.order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price, selected_options)
           values ('${id}', '${SEED.storeId}', 1, '카페라떼', 2, 3000, 6000, '[]');
         insert into public.order_payments (order_id, store_id, method, amount, paid_at)
           values ('${id}', '${SEED.storeId}', 'store_prepaid', 6000, now() - interval '5 minutes');
         insert into public.store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, order_id)
           values ('${SEED.storeId}', '${userId}', 'use', 6000, 20000, '${id}');`);
    harness.printers.clear('COM1');
    // The refund dialog of the previous test is closed first.
    const refundDialog = page.getByRole('dialog', { name: '환불 처리' });
    if (await refundDialog.count()) await refundDialog.getByRole('button', { name: '닫기', exact: true }).click();
    await page.getByRole('link', { name: /주문내역/ }).click();
    await card('R284').waitFor({ timeout: 30_000 });
    await card('R284').getByRole('button', { name: '환불' }).click();
    const cancelDialog = page.getByRole('dialog', { name: '환불 처리' });
    await cancelDialog.getByRole('button', { name: '환불 처리' }).click();
    await page.getByText('주문 R284 취소를 완료했습니다.').waitFor({ timeout: 60_000 });

    expect(orderRow(id).status).toBe('cancelled');
    expect(harness.standIn.rows(`select balance from public.store_prepaid_accounts where user_id = '${userId}'`)).toEqual([{ balance: 26000 }]);
    // A cancellation prints its slip too, with the balance given back.
    await waitUntil(() => printedText().includes('환불 환원액'), 'the cancellation slip', 30_000);
    const slip = printedText();
    expect(slip).toContain('원주문: R284');
    expect(slip).toContain('환불 사유: 고객요청');
    expect(slip).toMatch(/환불 환원액\s+6,000원/);
    expect(slip).toMatch(/환불 후 잔액\s+26,000원/);
    await harness.shot('refunds-07-prepaid-cancelled');
  });
});

describe('the refund receipt of a voucher sale', () => {
  it('prints the whole refund of a 10,000 sale paid 3,000 by voucher and 7,000 by card as the sale: the voucher line, then the card refund', async () => {
    const id = '5b1c0de0-0000-4000-8000-00000000f285';
    const terminal = { approval_no: '30002850', transaction_id: '261217002850', transaction_date: '261217093000', card_name: '시범카드', card_no: '5365-****-****-1234' };
    const snapshot = JSON.stringify({
      version: 2,
      order_id: id,
      order_number: 'R285',
      display_number: 'R285',
      captured_at: new Date().toISOString(),
      pricing: {
        version: 1,
        items: [{ name: '카페라떼', qty: 2, unitPrice: 5000 }],
        subtotal: 10000,
        discount: 3000,
        discountLines: [{ label: '기프티콘', amount: 3000 }],
        gifticon: { label: '기프티콘', usedAmount: 3000 },
        total: 7000,
      },
      payments: [{ id: `${id}-p`, method: 'card', amount: 7000, status: 'approved', paid_at: new Date().toISOString(), card_info: { kicc_terminal: terminal } }],
    });
    sql(`insert into public.orders (id, store_id, order_number, display_number, status, channel, pickup_type, total, subtotal, discount, payment_method, receipt_snapshot)
         values ('${id}', '${SEED.storeId}', 'R285', 'R285', 'completed', 'pos', 'takeout', 7000, 10000, 3000, 'card', '${snapshot}');
         insert into public.order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price, selected_options)
         values ('${id}', '${SEED.storeId}', 1, '카페라떼', 2, 5000, 10000, '[]');
         insert into public.order_payments (order_id, store_id, method, amount, card_info, paid_at)
         values ('${id}', '${SEED.storeId}', 'card', 7000, '${JSON.stringify({ kicc_terminal: terminal })}', now() - interval '10 minutes');`);
    await harness.agent.push(approvalReply({ SUC: '00', RS04: '0000', RS09: '90002851', RS08: '261217002851', RS07: terminalNow(), MSG: '취소승인' }));
    harness.printers.clear('COM1');
    await page.getByRole('link', { name: /매출/ }).click();
    await page.getByRole('button', { name: '환불 처리', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: '환불 처리' });
    await dialog.getByLabel('주문번호 검색').fill('R285');
    await dialog.getByRole('button', { name: '조회' }).click();
    await dialog.locator('.refund-order', { hasText: 'R285' }).click();
    await dialog.getByText('전체 환불로 처리됩니다.').waitFor();
    expect(await dialog.locator('.refund-total strong').textContent()).toBe('7,000원');
    await dialog.getByRole('button', { name: '환불', exact: true }).click();
    const confirm = page.getByRole('dialog', { name: '환불 확정' });
    await confirm.getByRole('button', { name: '환불 확정' }).click();
    await dialog.getByText(/R285 전체 환불이 완료되었습니다\./).waitFor({ timeout: 60_000 });
    await harness.shot('refunds-08-voucher-sale-refunded');

    expect(harness.agent.requestsOfKind('D4').at(-1)[2]).toBe('7000');
    await waitUntil(() => printedText().includes('원주문: R285') && printedText().includes('매니저 확인'), 'the refund receipt', 30_000);
    const printed = printedText();
    // The sale's figures: its total with the voucher, the voucher's payment line, then the card refund of what was paid.
    expect(printed).toMatch(/합 {5}계\s+10,000/);
    expect(printed).toMatch(/01\. 기프티콘\s+3,000/);
    expect(printed).toMatch(/02\. 카드 환불\s+7,000/);
    expect(printed).toContain('구분: 전체 환불');
  });
});
