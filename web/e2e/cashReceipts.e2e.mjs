// Cash receipts and held orders at the counter, end to end: a cashier issues
// a cash receipt for a completed cash order and cancels it again; the card
// agent receives exactly the issue, the pad's identifier request and the
// cancellation, the database records both, and both slips come out of the
// pseudo-terminal printer byte for byte. A cart held with its kitchen ticket
// survives a reload while it is resumed, prints only its additions when held
// again, and leaves the held list when it is cleared.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { approvalReply, startHarness, waitUntil } from './harness/index.mjs';
import { SEED, logIn, pair, addMenuWithDefaults } from './harness/session.mjs';

const NOW = '2026-12-17T10:30:00+09:00';
const ORDER_ID = '5b1c0de0-0000-4000-8000-00000000e261';
const SLOTS = 37;
let harness;
let page;

/** A request's slots as the agent gets them: the given ones set, every other empty. */
const request = (given) => Array.from({ length: SLOTS }, (_, index) => given[index] ?? '');

const card = (name) => page.locator('.menu-card', { hasText: name });
const dialog = () => page.getByRole('dialog', { name: '현금영수증 처리' });

const settledBytes = (port) => harness.printers.take(port);

/** The bytes the native side prints for `data` when called directly. */
async function printedDirectly(command, data) {
  expect(await harness.native.call(command, { data })).toHaveProperty('ok');
  return settledBytes('COM1');
}

const slipCalls = () => harness.shell.nativeCalls.filter((call) => call.cmd === 'print_cash_receipt_slip').map((call) => call.args.data);
const operations = () =>
  harness.standIn.rows(
    `select kind, status, amount, approval_no, transaction_date from public.cash_receipt_operations where order_id = '${ORDER_ID}' order by prepared_at`,
  );
const heldStorage = () => page.evaluate(() => JSON.parse(localStorage.getItem('pos_hold_orders_v1') ?? '[]'));

async function openOrderScreen() {
  // After a reload the page shows either the login (no kept session) or the order screen.
  await page.locator('.login-staff-card, .layout-header').first().waitFor();
  if (await page.locator('.login-staff-card').count()) await logIn(page, SEED.cashier);
  if (!page.url().endsWith('/order')) {
    await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
    await page.waitForURL('**/order');
  }
  await card('아메리카노').waitFor();
}

beforeAll(async () => {
  harness = await startHarness({
    printers: ['COM1'],
    now: NOW,
    agent: {
      replies: [
        approvalReply({ SUC: '00', RS04: '0000', RS09: '731200451', RS08: '261217000451', RS07: '261217103000', RQ04: '010****5678', MSG: '현금영수증 승인' }),
        approvalReply({ SUC: '00', RDATA: '010-1234-5678' }),
        approvalReply({ SUC: '00', RS04: '0000', RS09: '731200452', RS08: '261217000452', RS07: '261217103500', RQ04: '010****5678', MSG: '현금영수증 취소' }),
      ],
    },
  });
  await harness.native.call('set_printer_config', { printers: [{ port: 'COM1', baud_rate: 115200, receipt: true, kitchen: true }] });
  // A cash order of 6,000 won completed today.
  harness.standIn.sql(
    `insert into public.orders (id, store_id, order_number, status, total, subtotal, payment_method)
     values ('${ORDER_ID}', '${SEED.storeId}', 'E261', 'completed', 6000, 6000, 'cash');
     insert into public.order_payments (order_id, store_id, method, amount) values ('${ORDER_ID}', '${SEED.storeId}', 'cash', 6000);`,
  );
  page = await harness.open('/');
  await pair(page);
  await logIn(page, SEED.cashier);
  await openOrderScreen();
  harness.printers.clear('COM1');
});

afterAll(async () => {
  await harness?.stop();
});

describe('cash receipts', () => {
  it('issues the receipt of a completed cash order on the terminal and prints its slip', async () => {
    await page.getByRole('button', { name: '현금영수증' }).click();
    await dialog().waitFor();
    await dialog().getByText('발행 가능 6,000원 · 이미 발행/예약 0원 · 잔여 6,000원').waitFor();
    expect(await dialog().getByLabel('발행 금액 (원)').inputValue()).toBe('6000');
    await harness.shot('cash-receipts-01-issue-form');
    await dialog().getByRole('button', { name: '주문 연결 발행' }).click();
    await dialog().getByText('주문 발행 가능 금액 안에서 현금영수증을 발행했습니다.').waitFor({ timeout: 30_000 });
    await harness.shot('cash-receipts-02-issued');

    expect(harness.agent.requests()).toEqual([request({ 0: 'B1', 1: '00', 2: '6000', 11: '30', 12: 'A' })]);
    expect(operations()).toEqual([{ kind: 'issue', status: 'succeeded', amount: 6000, approval_no: '731200451', transaction_date: '261217103000' }]);

    const [slip] = slipCalls();
    expect(slip).toEqual({
      store_name: SEED.storeName,
      store_biz_number: '123-45-67890',
      store_owner: '김도윤',
      store_phone: '02-3141-5926',
      cashier: SEED.cashier.name,
      pos_no: '01',
      bill_no: '000001',
      issued_at: expect.stringMatching(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/),
      kind: 'approval',
      amount: 6000,
      purpose: '00',
      approval_no: '731200451',
      transaction_id: '261217000451',
      transaction_date: '261217103000',
      identifier: '010****5678',
    });
    const printed = await settledBytes('COM1');
    expect(printed.toString('hex')).toBe((await printedDirectly('print_cash_receipt_slip', slip)).toString('hex'));
    expect(new TextDecoder('euc-kr').decode(printed)).toContain('731200451');
    // Nothing is left in the journal.
    expect((await harness.native.call('terminal_wal_load', { scope: 'cash-receipt' })).ok).toBeNull();
  });

  it('cancels it with the identifier entered again on the pad, and prints the cancellation slip', async () => {
    await dialog().getByRole('tab', { name: '취소' }).click();
    await dialog().getByText('서버 원장 금액 6,000원 · 승인번호 731200451').waitFor();
    await harness.shot('cash-receipts-03-cancel-form');
    await dialog().getByRole('button', { name: '주문 연결 취소' }).click();
    await dialog().getByText('선택한 주문 연결 현금영수증을 취소했습니다.').waitFor({ timeout: 30_000 });
    await harness.shot('cash-receipts-04-cancelled');

    const [, pad, cancellation] = harness.agent.requests();
    expect(pad.slice(0, 2)).toEqual(['CR', 'C3']);
    expect(pad[5]).toBe('60');
    expect(cancellation).toEqual(
      request({ 0: 'B2', 1: '00', 2: '6000', 3: '1', 4: '261217', 5: '731200451', 9: cancellation[9], 11: '30', 12: 'A', 26: '01012345678' }),
    );
    expect(harness.agent.requests()).toHaveLength(3);
    expect(operations().map((row) => [row.kind, row.status, row.approval_no])).toEqual([
      ['issue', 'succeeded', '731200451'],
      ['cancel', 'succeeded', '731200452'],
    ]);

    const slip = slipCalls()[1];
    expect(slip).toMatchObject({ kind: 'cancel', amount: 6000, approval_no: '731200452', bill_no: '000002', identifier: '010****5678' });
    const printed = await settledBytes('COM1');
    expect(printed.toString('hex')).toBe((await printedDirectly('print_cash_receipt_slip', slip)).toString('hex'));
  });

  it('lists both slips for a reprint without asking the terminal', async () => {
    await dialog().getByRole('tab', { name: '재출력' }).click();
    await dialog().getByText('취소 전표', { exact: true }).waitFor();
    expect(await dialog().getByText('발행 · 취소완료').count()).toBe(1);
    await harness.shot('cash-receipts-05-reprint');
    await dialog().getByRole('button', { name: '닫기' }).click();
    await dialog().waitFor({ state: 'detached' });
    expect(harness.agent.requests()).toHaveLength(3);
  });
});

describe('a cash receipt whose terminal answer is lost', () => {
  it('goes to manual review, is never sent again, and stays blocked when the dialog opens again', async () => {
    const orderId = '5b1c0de0-0000-4000-8000-00000000e262';
    harness.standIn.sql(
      `insert into public.orders (id, store_id, order_number, status, total, subtotal, payment_method)
       values ('${orderId}', '${SEED.storeId}', 'E262', 'completed', 3000, 3000, 'cash');
       insert into public.order_payments (order_id, store_id, method, amount) values ('${orderId}', '${SEED.storeId}', 'cash', 3000);`,
    );
    // The agent takes the request and closes the connection without an answer.
    await harness.agent.push({ behaviour: 'close' });
    await page.getByRole('button', { name: '현금영수증' }).click();
    await dialog().getByText('발행 가능 3,000원 · 이미 발행/예약 0원 · 잔여 3,000원').waitFor();
    await dialog().getByRole('button', { name: '주문 연결 발행' }).click();
    await dialog().getByText('현금영수증 처리 결과를 확인하지 못했습니다. 같은 건을 다시 보내지 마세요.').waitFor({ timeout: 60_000 });
    expect(await dialog().getByRole('button', { name: '주문 연결 발행' }).isDisabled()).toBe(true);
    const [row] = harness.standIn.rows(`select operation_id, status from public.cash_receipt_operations where order_id = '${orderId}'`);
    expect(row.status).toBe('ambiguous');
    const journal = (await harness.native.call('terminal_wal_load', { scope: 'cash-receipt' })).ok;
    expect(journal).toMatchObject({ operationId: row.operation_id, state: 'manual_review', reason: 'TERMINAL_RESULT_AMBIGUOUS' });

    await dialog().getByRole('button', { name: '닫기' }).click();
    await page.getByRole('button', { name: '현금영수증' }).click();
    await dialog().getByText(`미해결 현금영수증 작업은 단말 전송 결과를 확인해야 합니다. (${row.operation_id.slice(-8)})`).waitFor();
    expect(await dialog().getByRole('button', { name: '주문 연결 발행' }).isDisabled()).toBe(true);
    await dialog().getByRole('button', { name: '복구 기록 폐기' }).click();
    await dialog().getByText('이미 단말로 보낸 작업이라 지울 수 없습니다. 같은 건을 다시 보내지 마세요.').waitFor();
    await harness.shot('cash-receipts-05b-unresolved');
    expect(harness.agent.requestsOfKind('B1')).toHaveLength(2);
    await dialog().getByRole('button', { name: '닫기' }).click();
    await dialog().waitFor({ state: 'detached' });
  });
});

describe('held orders', () => {
  const ticket = (title, qty) => ({
    order_number: '대기-1',
    ticket_title: title,
    order_type: '[매장]',
    items: [{ name: '[ICE] 아메리카노', qty, options: 'R' }],
  });

  it('holds the cart with its kitchen ticket', async () => {
    await addMenuWithDefaults(page, '아메리카노');
    await page.getByRole('button', { name: '대기', exact: true }).click();
    const confirm = page.getByRole('dialog', { name: '대기 처리' });
    await confirm.getByText('주방 주문서가 즉시 인쇄되며, 결제는 대기 목록에서 다시 불러와 진행합니다.').waitFor();
    await confirm.getByRole('button', { name: '대기 처리' }).click();
    await page.getByText('주문할 상품을 선택하세요').waitFor();
    const printed = await settledBytes('COM1');
    expect(printed.toString('hex')).toBe((await printedDirectly('print_kitchen_ticket', ticket('[ 대기-1 주문서 ]', 1))).toString('hex'));
    await page.getByRole('button', { name: '대기 (1)' }).waitFor();
  });

  it('keeps a resumed order through a reload, and prints only what was added when it is held again', async () => {
    await page.getByRole('button', { name: '대기 (1)' }).click();
    await page.getByRole('dialog', { name: '대기 목록' }).getByText('대기 목록 (1건)').waitFor();
    await harness.shot('cash-receipts-06-held-list');
    await page.locator('.held-entry', { hasText: '대기-1' }).click();
    await page.getByText('대기-1 작업중').waitFor();
    expect(await heldStorage()).toEqual([expect.objectContaining({ holdNumber: 1, resumedAt: expect.any(Number) })]);

    await page.reload();
    await openOrderScreen();
    await page.getByRole('button', { name: '대기 (1)' }).click();
    await page.locator('.held-entry', { hasText: '대기-1' }).click();
    await page.getByText('대기-1 작업중').waitFor();
    await harness.shot('cash-receipts-07-resumed-after-reload');

    await addMenuWithDefaults(page, '아메리카노');
    await page.getByRole('button', { name: '대기', exact: true }).click();
    const confirm = page.getByRole('dialog', { name: '대기 처리' });
    await confirm.getByText('대기-1 갱신 — 추가된 메뉴만 주방으로 인쇄됩니다.').waitFor();
    // The printer check of the reloaded page is not part of the ticket.
    harness.printers.clear('COM1');
    await confirm.getByRole('button', { name: '대기 처리' }).click();
    const printed = await settledBytes('COM1');
    expect(printed.toString('hex')).toBe((await printedDirectly('print_kitchen_ticket', ticket('[ 대기-1 추가 주문서 ]', 1))).toString('hex'));
    expect(await heldStorage()).toEqual([expect.objectContaining({ holdNumber: 1, resumedAt: null, printedItems: [expect.objectContaining({ qty: 2 })] })]);
  });

  it('hands the resumed order to payment without a new kitchen ticket, and drops it once the cart is cleared', async () => {
    await page.getByRole('button', { name: '대기 (1)' }).click();
    await page.locator('.held-entry', { hasText: '대기-1' }).click();
    await page.getByRole('button', { name: '💳 결제하기' }).click();
    await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
    const payment = page.getByRole('dialog', { name: '결제' });
    expect(await payment.locator('.order-modal-amount').innerText()).toBe('5,600원');
    await payment.getByRole('button', { name: '닫기' }).click();
    await page.getByRole('button', { name: '🗑️ 전체 삭제' }).click();
    await page.getByText('주문할 상품을 선택하세요').waitFor();
    await waitUntil(async () => (await heldStorage()).length === 0, 'the held order dropped', 10_000, 100);
    expect(await page.getByRole('button', { name: '대기', exact: true }).count()).toBe(1);
    expect(harness.printers.received('COM1')).toHaveLength(0);
  });
});

describe('simple receipts', () => {
  it('prints a composed receipt through the receipt queue and lists it for a reprint', async () => {
    await page.getByRole('button', { name: '간이영수증' }).click();
    const simple = page.getByRole('dialog', { name: '간이영수증 발행' });
    await simple.getByText('발행 내역이 없습니다.').waitFor();
    await simple.getByPlaceholder('예: 금정구청 총무과').fill('금정구청 총무과');
    await simple.getByRole('button', { name: '현금', exact: true }).click();
    await simple.getByPlaceholder('항목 1').fill('아메리카노');
    await simple.getByLabel('수량 1').fill('30');
    await simple.getByLabel('단가 1').fill('4500');
    await simple.getByText('135,000원').first().waitFor();
    await harness.shot('cash-receipts-08-simple-receipt');
    await simple.getByRole('button', { name: '간이영수증 출력' }).click();
    await simple.getByText('135,000원 간이영수증을 출력했습니다.').waitFor({ timeout: 30_000 });

    const sent = harness.shell.nativeCalls.filter((call) => call.cmd === 'print_receipt').map((call) => call.args.data);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({
      order_number: '간이-000003',
      items: [{ name: '아메리카노', qty: 30, price: 4500, unit_price: 4500, discount: 0 }],
      total: 135000,
      payment_method: '현금 (간이)',
      receipt_kind: 'simple',
      bill_no: '000003',
      cashier: SEED.cashier.name,
      payments: [{ label: '현금', amount: 135000 }],
      payment_details: ['단체/고객명: 금정구청 총무과', '※ 결제 승인전표가 아닌 요청용 간이영수증입니다.'],
    });
    const printed = await settledBytes('COM1');
    expect(printed.toString('hex')).toBe((await printedDirectly('print_receipt', sent[0])).toString('hex'));
    await simple.getByText('간이-000003 · 현금').waitFor();
    await harness.shot('cash-receipts-09-simple-receipt-printed');
  });
});
