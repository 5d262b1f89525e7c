// One cart with every kind of line the order screen makes (a menu with
// options and a direct discount, a service line, a take-out market-price
// line), paid by each tender against the seed, the fake card agent and the
// pseudo-terminal printers: each sale is one order whose rows carry every
// line (the market-price line without a menu), whose card information keeps
// the cash receipts and the terminal's evidence, and whose receipt comes out
// byte for byte with them; a reprint from the past orders shows the cash
// receipts again.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { approvalReply, waitUntil } from './harness/index.mjs';
import { logIn, SEED } from './harness/session.mjs';
import { enterPager, startCounter } from './harness/counter.mjs';

let harness;
let page;

const dialog = () => page.getByRole('dialog', { name: '결제', exact: true });
const now = () => harness.standIn.rows('select now()::text as now')[0].now;
const receiptCalls = () => harness.shell.nativeCalls.filter((call) => call.cmd === 'print_receipt').map((call) => call.args.data);
const orderLine = (name) => page.locator('.order-line', { hasText: name });

const cardApproval = (approvalNo, amount) =>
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
  });
const cashReceiptApproval = (approvalNo) =>
  approvalReply({ SUC: '00', RS04: '0000', RS09: approvalNo, RS08: `2612170${approvalNo.slice(-5)}`, RS07: '261217103000', RQ04: '010****5678', MSG: '현금영수증 승인' });

async function openOrderScreen() {
  await page.locator('.login-staff-card, .layout-header').first().waitFor();
  if (await page.locator('.login-staff-card').count()) await logIn(page, SEED.cashier);
  if (!page.url().endsWith('/order')) {
    await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
    await page.waitForURL('**/order');
  }
  await page.locator('.menu-card', { hasText: '아메리카노' }).waitFor();
}

/** Toggles the selection of the cart line named `name`. */
const toggleLine = (name) => orderLine(name).locator('.order-line-top').click();

/**
 * The cart of every kind: an americano with its default options and 500 won
 * off, a croissant given as service, and a take-out market-price line of 7,000.
 */
async function fillCart() {
  await page.locator('.menu-card', { hasText: '아메리카노' }).click();
  const add = page.getByRole('button', { name: /^주문 담기 · / });
  await add.click();
  await add.waitFor({ state: 'detached' });
  await page.locator('.menu-card', { hasText: '크루아상' }).click();
  await orderLine('크루아상').waitFor();

  await toggleLine('크루아상');
  await page.getByRole('navigation', { name: '주문 동작' }).getByRole('button', { name: '서비스', exact: true }).click();
  await orderLine('크루아상').locator('.tag.service').waitFor();
  await toggleLine('크루아상');

  await page.getByRole('navigation', { name: '주문 동작' }).getByRole('button', { name: '싯가', exact: true }).click();
  const market = page.getByRole('dialog', { name: '싯가 — 금액 입력' });
  await market.locator('input').fill('7000');
  await market.getByRole('button', { name: '추가' }).click();
  await market.waitFor({ state: 'detached' });
  await toggleLine('싯가');
  await page.getByRole('button', { name: '📦 포장' }).click();
  await orderLine('싯가').locator('.tag.takeout').waitFor();
  await toggleLine('싯가');

  await toggleLine('아메리카노');
  await page.getByRole('navigation', { name: '주문 동작' }).getByRole('button', { name: '할인', exact: true }).click();
  const manual = page.getByRole('dialog', { name: '직접 할인' });
  await manual.locator('input').fill('500');
  await manual.getByRole('button', { name: '선택 1개 적용' }).click();
  await manual.waitFor({ state: 'detached' });
  await toggleLine('아메리카노');
}

async function openPayment() {
  await page.getByRole('button', { name: '💳 결제하기' }).click();
  await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
  await dialog().getByRole('heading', { name: '결제 수단 선택' }).waitFor();
  return Number((await dialog().getByTestId('payment-total').innerText()).replace(/\D/g, ''));
}

async function printAndFinish() {
  const before = receiptCalls().length;
  harness.printers.clear('COM1');
  await dialog().getByLabel('영수증 출력').check();
  await dialog().getByRole('button', { name: '새 주문 시작' }).click();
  await dialog().waitFor({ state: 'detached' });
  await waitUntil(() => receiptCalls().length > before, 'the sale receipt', 30_000, 200);
  const printed = await harness.printers.take('COM1');
  const [receipt] = receiptCalls().slice(before);
  return { receipt, printed };
}

beforeAll(async () => {
  ({ harness, page } = await startCounter());
  await openOrderScreen();
});

afterAll(async () => {
  await harness?.stop();
});

beforeEach(async () => {
  if (await page.getByRole('dialog').count()) await page.goto(new URL('/order', page.url()).href);
  await openOrderScreen();
  if ((await page.getByText('주문할 상품을 선택하세요').count()) === 0) {
    await page.getByRole('button', { name: '🗑️ 전체 삭제' }).click();
    await page.getByText('주문할 상품을 선택하세요').waitFor();
  }
});

const TENDERS = [
  {
    name: 'cash with a cash receipt',
    method: 'cash',
    pay: async (total) => {
      await harness.agent.push(cashReceiptApproval('731300001'));
      await dialog().getByRole('button', { name: '💵 현금' }).click();
      await dialog().getByLabel('현금영수증 발행').check();
      await dialog().getByRole('button', { name: '결제 완료' }).click();
      return { cashReceipts: [{ approval_no: '731300001', amount: total, scope: 'cash' }] };
    },
    receiptLines: (total) => ['─ 현금영수증 승인내역 ─', `현금 결제분 (소득공제) ${total.toLocaleString('ko-KR')}원`, '승인번호 731300001', '식별번호 010-****-****'],
  },
  {
    name: 'card',
    method: 'card',
    pay: async (total) => {
      await harness.agent.push(cardApproval('40873001', total));
      await dialog().getByRole('button', { name: '💳 신용카드' }).click();
      return { cashReceipts: [] };
    },
    receiptLines: () => [],
  },
  {
    name: 'split: card 1,000 and the rest in cash with a cash receipt',
    method: 'mixed',
    pay: async (total) => {
      await harness.agent.push(cardApproval('40873002', 1000));
      await harness.agent.push(cashReceiptApproval('731300002'));
      await dialog().getByRole('button', { name: '＋ 복합결제' }).click();
      await dialog().getByRole('heading', { name: '복합결제' }).waitFor();
      await dialog().getByRole('button', { name: '1천원' }).click();
      await dialog().getByRole('button', { name: /💳 카드/ }).click();
      await waitUntil(async () => (await dialog().getByTestId('split-paid').innerText()) === '1,000원', 'the card line', 60_000);
      await dialog().getByLabel('현금 결제분 현금영수증').check();
      await dialog().getByRole('button', { name: /💵 현금/ }).click();
      return { cashReceipts: [{ approval_no: '731300002', amount: total - 1000, scope: 'cash' }] };
    },
    receiptLines: (total) => [
      '─ 복합결제 승인내역 ─',
      '신용카드 1,000원 승인번호 40873002',
      '─ 현금영수증 승인내역 ─',
      `현금 결제분 (소득공제) ${(total - 1000).toLocaleString('ko-KR')}원`,
      '승인번호 731300002',
    ],
  },
];

describe('a cart of every kind of line', () => {
  it.each(TENDERS)('is one order with every line, its evidence and its receipt, paid by $name', async (tender) => {
    const since = now();
    await fillCart();
    const total = await openPayment();
    expect(total).toBeGreaterThan(7000);
    const { cashReceipts } = await tender.pay(total);
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot(`sale-roads-${tender.method}-success`);
    await enterPager(page, 30 + TENDERS.indexOf(tender));

    const orders = harness.standIn.rows(
      `select o.id, o.order_number, o.display_number, o.subtotal, o.discount, o.total, o.payment_method, p.card_info
         from public.orders o join public.order_payments p on p.order_id = o.id
        where o.store_id = '${SEED.storeId}' and o.channel = 'pos' and o.created_at > '${since}'`,
    );
    expect(orders).toHaveLength(1);
    const [order] = orders;
    expect(order).toMatchObject({ total, payment_method: tender.method, discount: 3200 + 500 });
    const items = harness.standIn.rows(`select menu_id, menu_name, quantity, unit_price, special_request from public.order_items where order_id = '${order.id}' order by line_no`);
    expect(items.map((item) => item.menu_name)).toEqual(['아메리카노', '크루아상', '싯가']);
    expect(items[2]).toEqual({ menu_id: null, menu_name: '싯가', quantity: 1, unit_price: 7000, special_request: '포장' });
    for (const receipt of cashReceipts) expect(order.card_info.cash_receipts).toContainEqual(expect.objectContaining(receipt));
    if (cashReceipts.length) expect(order.card_info.cash_receipt).toMatchObject({ approval_no: cashReceipts[0].approval_no });
    expect(JSON.stringify(order.card_info ?? {})).not.toContain('5678');
    if (tender.method === 'card') expect(order.card_info.kicc_terminal).toMatchObject({ approval_no: '40873001', evidence_status: 'complete', raw: { RS09: '40873001' } });

    const { receipt, printed } = await printAndFinish();
    expect(receipt).toMatchObject({ order_number: order.display_number, receipt_kind: 'sale', total, discount: 3700 });
    expect(receipt.items.map((item) => item.name)).toEqual([expect.stringContaining('아메리카노'), '크루아상', '싯가']);
    expect(receipt.items[2]).toMatchObject({ qty: 1, price: 7000 });
    const details = receipt.payment_details ?? [];
    expect(details.slice(0, tender.receiptLines(total).length)).toEqual(tender.receiptLines(total));
    // Byte for byte what the native side prints for that record.
    expect(await harness.native.call('print_receipt', { data: receipt })).toHaveProperty('ok');
    expect(printed.toString('hex')).toBe((await harness.printers.take('COM1')).toString('hex'));

    if (cashReceipts.length === 0) return;
    // A reprint from the past orders shows the cash receipts again, without the identifier.
    // The past orders list finished orders only.
    harness.standIn.sql(`update public.orders set status = 'completed' where id = '${order.id}'`);
    await page.getByRole('link', { name: /주문내역/ }).click();
    await page.locator('[data-screen="queue"]').waitFor();
    await page.getByRole('button', { name: '📋 지난 주문' }).click();
    const past = page.getByRole('dialog', { name: '지난 주문 내역' });
    const row = past.locator(`.past-order[data-order="${order.display_number}"], .past-order[data-order="${order.order_number}"]`).first();
    await row.waitFor({ timeout: 30_000 });
    const before = receiptCalls().length;
    await row.getByRole('button', { name: '영수증 출력', exact: true }).click();
    await waitUntil(() => receiptCalls().length > before, 'the reprint', 30_000, 200);
    const [reprint] = receiptCalls().slice(before);
    expect(reprint.receipt_kind).toBe('reprint');
    expect(reprint.payment_details).toEqual(
      expect.arrayContaining(['─ 현금영수증 승인내역 ─', `승인번호 ${cashReceipts[0].approval_no}`]),
    );
    expect(reprint.payment_details).not.toContain('식별번호 010-****-****');
    await harness.shot(`sale-roads-${tender.method}-reprint`);
    await page.keyboard.press('Escape');
  });
});
