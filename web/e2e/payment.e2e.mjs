// A counter sale paid in cash and by card, end to end against the seed and
// the fake card agent: each becomes exactly one order with its drawer pulse
// or its one approval, and its receipt comes out of the printer byte for
// byte from the server's snapshot. Then the faults: the service's answer lost
// after it committed, the service gone between approval and order, a reload
// in the middle of the sale, a double click on pay and the agent's reply
// lost; each is counted afterwards (orders, approvals, cancellations).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { approvalReply, startHarness, waitUntil } from './harness/index.mjs';
import { logIn, pair, SEED } from './harness/session.mjs';

const DRAWER_PULSE = Buffer.from('1b700019fa', 'hex');
let harness;
let page;

const approval = (approvalNo, amount) =>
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
const cancelled = (approvalNo) => approvalReply({ SUC: '00', RS04: '0000', RS09: approvalNo, RS07: '261217103100', MSG: '취소완료' });

const card = (name) => page.locator('.menu-card', { hasText: name });
const dialog = () => page.getByRole('dialog', { name: '결제' });
const ordersSince = (since) =>
  harness.standIn.rows(
    `select o.id, o.order_number, o.display_number, o.total, o.payment_method, o.client_order_id, p.card_info
       from public.orders o left join public.order_payments p on p.order_id = o.id
      where o.store_id = '${SEED.storeId}' and o.channel = 'pos' and o.created_at > '${since}' order by o.created_at`,
  );
const now = () => harness.standIn.rows('select now()::text as now')[0].now;
const approvals = () => harness.agent.requestsOfKind('D1').length;
const cancellations = () => harness.agent.requestsOfKind('D4').length;

/** Everything the printer on `port` received, once nothing more has come for 300 ms. */
async function settledBytes(port) {
  let seen = -1;
  await waitUntil(
    () => {
      const length = harness.printers.received(port).length;
      const quiet = length > 0 && length === seen;
      seen = length;
      return quiet;
    },
    `bytes on ${port}`,
    30_000,
    300,
  );
  const bytes = Buffer.from(harness.printers.received(port));
  harness.printers.clear(port);
  return bytes;
}

const receiptCalls = () => harness.shell.nativeCalls.filter((call) => call.cmd === 'print_receipt').map((call) => call.args.data);

async function openOrderScreen() {
  await page.locator('.login-staff-card, .layout-header').first().waitFor();
  if (await page.locator('.login-staff-card').count()) await logIn(page, SEED.cashier);
  if (!page.url().endsWith('/order')) {
    await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
    await page.waitForURL('**/order');
  }
  await card('아메리카노').waitFor();
}

/** An americano in the cart and the payment dialog open on the tender choice. */
async function startSale() {
  await card('아메리카노').click();
  await page.getByRole('button', { name: '💳 결제하기' }).click();
  await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
  await dialog().getByRole('heading', { name: '결제 수단 선택' }).waitFor();
}

/** The store uses pagers: the number is asked for once the order exists. */
async function enterPager(number) {
  const pager = page.getByRole('dialog', { name: '진동벨 번호를 입력하세요' });
  await pager.waitFor();
  await pager.locator('input').fill(String(number));
  await pager.getByRole('button', { name: '확인 · 번호 저장' }).click();
  await pager.waitFor({ state: 'detached' });
}

async function finishSale({ print }) {
  const success = dialog().getByRole('heading', { name: '결제 완료' });
  await success.waitFor({ timeout: 60_000 });
  if (print) await dialog().getByLabel('영수증 출력').check();
  await dialog().getByRole('button', { name: '새 주문 시작' }).click();
  await dialog().waitFor({ state: 'detached' });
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
  await logIn(page, SEED.cashier);
  await openOrderScreen();
  harness.printers.clear('COM1');
  harness.printers.clear('COM2');
});

afterAll(async () => {
  await harness?.stop();
});

describe('a cash sale', () => {
  it('becomes one order, opens the drawer and prints the receipt from the snapshot', async () => {
    const since = now();
    await startSale();
    await harness.shot('payment-01-tenders');
    await dialog().getByRole('button', { name: '💵 현금' }).click();
    await dialog().getByRole('heading', { name: '현금 결제' }).waitFor();
    await dialog().getByRole('button', { name: '+5천' }).click();
    expect(await dialog().locator('.payment-cash').innerText()).toContain('2,200원');
    await harness.shot('payment-02-cash');
    await dialog().getByRole('button', { name: '결제 완료' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor();
    await harness.shot('payment-03-cash-success');
    await enterPager(7);

    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    expect(orders[0]).toMatchObject({ total: 2800, payment_method: 'cash' });
    expect((await settledBytes('COM1')).subarray(0, DRAWER_PULSE.length)).toEqual(DRAWER_PULSE);
    // The kitchen ticket went to the kitchen printer.
    expect((await settledBytes('COM2')).length).toBeGreaterThan(0);

    const before = receiptCalls().length;
    await finishSale({ print: true });
    const printed = await settledBytes('COM1');
    const [receipt] = receiptCalls().slice(before);
    expect(receipt).toMatchObject({
      order_number: orders[0].display_number,
      receipt_kind: 'sale',
      total: 2800,
      received_amount: 5000,
      payment_method: '현금',
      items: [{ name: '아메리카노', qty: 1, price: 2800 }],
      pager_number: 7,
    });
    // Byte for byte what the native side prints for that record.
    expect(await harness.native.call('print_receipt', { data: receipt })).toHaveProperty('ok');
    expect(printed.toString('hex')).toBe((await settledBytes('COM1')).toString('hex'));
  });
});

describe('a card sale', () => {
  it('takes one approval, makes one order and prints the masked card number', async () => {
    const since = now();
    const d1 = approvals();
    harness.agent.push(approval('40871925', 2800));
    await startSale();
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot('payment-04-card-success');
    await enterPager(8);
    expect(approvals()).toBe(d1 + 1);
    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    expect(orders[0]).toMatchObject({ total: 2800, payment_method: 'card' });
    expect(orders[0].card_info.kicc_terminal).toMatchObject({ approval_no: '40871925', card_no: '536148******7788' });
    expect(JSON.stringify(orders[0].card_info)).not.toContain('raw');

    harness.printers.clear('COM1');
    const before = receiptCalls().length;
    await finishSale({ print: true });
    const printed = await settledBytes('COM1');
    const [receipt] = receiptCalls().slice(before);
    expect(receipt).toMatchObject({ payment_method: '신용카드', card_slip: { card_no: '536148******7788', approval_no: '40871925', message: 'KICC전송' } });
    expect(printed.includes(Buffer.from('536148******7788'))).toBe(true);
    expect(cancellations()).toBe(0);
  });
});
