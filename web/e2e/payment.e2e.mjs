// A counter sale paid in cash and by card, end to end against the seed and
// the fake card agent: each becomes exactly one order with its drawer pulse
// or its one approval, and its receipt comes out of the printer byte for
// byte from the server's snapshot. Then the faults: the service's answer lost
// after it committed, the service gone between approval and order, a reload
// in the middle of the sale (the order found, or the approval cancelled once
// idle a minute), an order refused (its approval cancelled once, or deferred
// to headquarters when the terminal cannot cancel), a double click on pay and
// the agent's reply lost, a cancel asked for before the terminal has the
// request; each is counted afterwards (orders, approvals, cancellations); an
// unclear decline settled from the terminal's last transaction becomes one
// order.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { approvalReply, sendOnward, waitUntil } from './harness/index.mjs';
import { logIn, SEED } from './harness/session.mjs';
import { enterPager, startCounter, startSale } from './harness/counter.mjs';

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


const settledBytes = (port) => harness.printers.take(port);

const kitchenCalls = () => harness.shell.nativeCalls.filter((call) => call.cmd === 'print_kitchen_ticket').map((call) => call.args.data);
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

async function finishSale({ print }) {
  const success = dialog().getByRole('heading', { name: '결제 완료' });
  await success.waitFor({ timeout: 60_000 });
  if (print) await dialog().getByLabel('영수증 출력').check();
  await dialog().getByRole('button', { name: '새 주문 시작' }).click();
  await dialog().waitFor({ state: 'detached' });
}

beforeAll(async () => {
  ({ harness, page } = await startCounter());
  await openOrderScreen();
  harness.printers.clear('COM1');
  harness.printers.clear('COM2');
});

afterAll(async () => {
  await harness?.stop();
});

// Each test starts on the order screen with nothing open, an empty cart and
// the service reachable: a test that failed half-way never leaves a dialog
// whose backdrop takes the next test's clicks, and a sale never starts while
// the page still counts itself offline after an outage (offline, the counter
// goes straight to the tenders without the stamp question). A test that
// failed half-way can still open a dialog after it ended (the pager prompt of
// a sale that completed late): the next test reloads the page then.
let lastFailed = false;
afterEach((context) => {
  lastFailed = context.task.result?.state === 'fail' || Boolean(context.task.result?.errors?.length);
});

beforeEach(async () => {
  if (lastFailed || (await page.locator('[role=dialog], .pager-dialog-backdrop').count())) {
    await page.goto(new URL('/order', page.url()).href);
  }
  await openOrderScreen();
  await waitUntil(async () => (await page.locator('.layout-banner-offline').count()) === 0, 'the page to be online again', 120_000, 200);
  if ((await page.getByText('주문할 상품을 선택하세요').count()) === 0) {
    await page.getByRole('button', { name: '🗑️ 전체 삭제' }).click();
    await page.getByText('주문할 상품을 선택하세요').waitFor();
  }
});

describe('a cash sale', () => {
  it('becomes one order, opens the drawer and prints the receipt from the snapshot', async () => {
    const since = now();
    await startSale(page);
    // The store's group discounts sit under the tenders.
    await dialog().getByRole('region', { name: '그룹 할인' }).getByRole('button', { name: /한빛상사/ }).waitFor();
    await harness.shot('payment-01-tenders');
    await dialog().getByRole('button', { name: '💵 현금' }).click();
    await dialog().getByRole('heading', { name: '현금 결제' }).waitFor();
    await dialog().getByRole('button', { name: '+5천' }).click();
    expect(await dialog().locator('.payment-cash').innerText()).toContain('2,200원');
    await harness.shot('payment-02-cash');
    await dialog().getByRole('button', { name: '결제 완료' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor();
    await harness.shot('payment-03-cash-success');
    await enterPager(page, 7);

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
      items: [{ name: '(ICE)아메리카노', qty: 1, price: 2800 }],
      pager_number: 7,
    });
    // Byte for byte what the native side prints for that record.
    expect(await harness.native.call('print_receipt', { data: receipt })).toHaveProperty('ok');
    expect(printed.toString('hex')).toBe((await settledBytes('COM1')).toString('hex'));
  });
});

describe('a cash sale with a cash receipt', () => {
  it('issues the receipt at the terminal, keeps it with the order and prints its approval', async () => {
    const since = now();
    await harness.agent.push(
      approvalReply({ SUC: '00', RS04: '0000', RS09: '731200451', RS08: '261217000451', RS07: '261217103000', RQ04: '010****5678', MSG: '현금영수증 승인' }),
    );
    await startSale(page);
    await dialog().getByRole('button', { name: '💵 현금' }).click();
    // Ticking a box moves nothing under the cashier's finger.
    const buttonBox = (name) => dialog().getByRole('button', { name, exact: true }).boundingBox();
    const payAt = await buttonBox('결제 완료');
    await dialog().getByLabel('현금영수증 발행').check();
    expect(await buttonBox('결제 완료')).toEqual(payAt);
    await harness.shot('payment-03b-cash-receipt');
    await dialog().getByRole('button', { name: '결제 완료' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await enterPager(page, 9);
    const [order] = ordersSince(since);
    expect(order.card_info.cash_receipt).toMatchObject({ approval_no: '731200451', purpose: '00', mode: 'regular' });
    expect(JSON.stringify(order.card_info)).not.toContain('5678');
    harness.printers.clear('COM1');
    const before = receiptCalls().length;
    const finishAt = await buttonBox('새 주문 시작');
    await dialog().getByLabel('영수증 출력').check();
    expect(await buttonBox('새 주문 시작')).toEqual(finishAt);
    await finishSale({ print: true });
    await settledBytes('COM1');
    const [receipt] = receiptCalls().slice(before);
    expect(receipt.payment_details).toEqual(['─ 현금영수증 승인내역 ─', '현금 결제분 (소득공제) 2,800원', '승인번호 731200451', '식별번호 010-****-****']);
  });
});

describe('a card sale', () => {
  it('takes one approval, makes one order and prints the masked card number', async () => {
    const since = now();
    const d1 = approvals();
    await harness.agent.push(approval('40871925', 2800));
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot('payment-04-card-success');
    await enterPager(page, 8);
    expect(approvals()).toBe(d1 + 1);
    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    expect(orders[0]).toMatchObject({ total: 2800, payment_method: 'card' });
    expect(orders[0].card_info.kicc_terminal).toMatchObject({ approval_no: '40871925', card_no: '536148******7788' });
    // The evidence keeps the terminal's reply and says it is complete.
    expect(orders[0].card_info.kicc_terminal).toMatchObject({ evidence_status: 'complete', payment_method: 'credit', raw: { RS09: '40871925', RQ04: '536148******7788' } });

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

describe('exactly once under faults', () => {
  const CREATE = '**/rest/v1/rpc/pos_create_order';
  const clearCart = async () => {
    if (await page.getByText('주문할 상품을 선택하세요').count()) return;
    await page.getByRole('button', { name: '🗑️ 전체 삭제' }).click();
    await page.getByText('주문할 상품을 선택하세요').waitFor();
  };
  const counts = () => ({ d1: approvals(), d4: cancellations() });

  it('answers a commit whose reply was lost with the stored order, once', async () => {
    const since = now();
    const before = counts();
    await harness.agent.push(approval('40871926', 2800));
    await page.route(
      CREATE,
      async (route) => {
        // The service commits; its answer never reaches the page.
        expect(await sendOnward(route.request())).toBe(200);
        await route.abort('failed');
      },
      { times: 1 },
    );
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await enterPager(page, 11);
    await finishSale({ print: false });
    await page.unroute(CREATE);
    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    expect(orders[0].card_info.kicc_terminal.approval_no).toBe('40871926');
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 });
  });

  it('keeps an approved sale through a service outage and stores it once when the service is back', async () => {
    const since = now();
    const before = counts();
    await harness.agent.push(approval('40871927', 2800));
    await page.route(
      CREATE,
      async (route) => {
        harness.standIn.outage();
        await route.abort('failed');
      },
      { times: 1 },
    );
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    const number = await dialog().getByText(/^주문번호: /).innerText();
    expect(number).toMatch(/^주문번호: OFF-\d{3}$/);
    await harness.shot('payment-05-offline-order');
    const tickets = kitchenCalls().length;
    await enterPager(page, 12);
    // The kitchen sees that the order waits offline.
    const [ticket] = await waitUntil(() => kitchenCalls().length > tickets && kitchenCalls().slice(tickets), 'the offline kitchen ticket', 30_000, 200);
    expect(ticket).toMatchObject({ order_number: number.replace('주문번호: ', ''), order_type: expect.stringMatching(/^\[매장.*-오프라인\]$/) });
    // No snapshot exists yet: the receipt comes from the dialog's own data, under the queue's number.
    harness.printers.clear('COM1');
    const receipts = receiptCalls().length;
    await finishSale({ print: true });
    await settledBytes('COM1');
    const [receipt] = receiptCalls().slice(receipts);
    expect(receipt).toMatchObject({
      order_number: number.replace('주문번호: ', ''),
      receipt_kind: 'sale',
      total: 2800,
      payment_method: '신용카드',
      payments: [{ label: '신용카드', amount: 2800 }],
      card_slip: { card_no: '536148******7788', approval_no: '40871927', amount: 2800, message: 'KICC전송' },
    });
    expect(receipt.items).toEqual([expect.objectContaining({ qty: 1, price: 2800, name: expect.stringContaining('아메리카노') })]);
    expect(receipt).not.toHaveProperty('printed_at');
    await page.unroute(CREATE);

    harness.standIn.restore();
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    const orders = await waitUntil(
      async () => {
        await page.evaluate(() => window.dispatchEvent(new Event('online')));
        const found = ordersSince(since);
        return found.length > 0 && found;
      },
      'the queued order in the database',
      120_000,
      2_000,
    );
    expect(orders).toHaveLength(1);
    expect(orders[0].card_info.kicc_terminal.approval_no).toBe('40871927');
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 });
  });

  const walLoad = async (scope) => (await harness.native.call('terminal_wal_load', { scope })).ok;

  it('cancels at once an approval that came back without its transaction id, and makes no order', async () => {
    const since = now();
    const before = counts();
    await harness.agent.push(
      approvalReply({ SUC: '00', RS04: '0000', RS09: '40871940', RS07: '261217103000', RQ07: '2,800', RQ04: '536148******7788', RS12: '신한카드', MSG: '정상승인' }),
    );
    await harness.agent.push(cancelled('40871940'));
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('alert').getByText('결제가 완료되지 않았습니다. 다시 결제해 주세요.').waitFor({ timeout: 60_000 });
    await harness.shot('payment-06b-incomplete-approval-cancelled');
    expect(await dialog().getByRole('alert').innerText()).not.toContain('Error');
    expect(ordersSince(since)).toEqual([]);
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 + 1 });
    expect(harness.agent.requestsOfKind('D4').at(-1)).toContain('40871940');
    expect(await walLoad('purchase')).toBeNull();
    await dialog().getByRole('button', { name: '다시 시도' }).click();
    await dialog().getByRole('button', { name: '닫기' }).click();
    await clearCart();
  });
  const archivedReasons = async () => ((await walLoad('purchase-archive'))?.entries ?? []).map((entry) => [entry.entry.approval?.approval_no, entry.entry.reason, entry.reason]);

  it('cancels the approval once at the terminal when the database refuses the order', async () => {
    const since = now();
    const before = counts();
    await harness.agent.push(approval('40871930', 2800));
    await harness.agent.push(cancelled('40871930'));
    await page.route(CREATE, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ success: false, error: 'MENU_SOLD_OUT' }) }), {
      times: 1,
    });
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('alert').getByText(/결제는 자동 취소했습니다\.$/).waitFor({ timeout: 60_000 });
    await harness.shot('payment-06-refused-cancelled');
    await page.unroute(CREATE);
    expect(ordersSince(since)).toEqual([]);
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 + 1 });
    expect(harness.agent.requestsOfKind('D4').at(-1)).toContain('40871930');
    expect(await walLoad('purchase')).toBeNull();
    await dialog().getByRole('button', { name: '다시 시도' }).click();
    await dialog().getByRole('button', { name: '닫기' }).click();
    await clearCart();
  });

  it('defers a refused order whose cancellation fails to headquarters and releases the counter', async () => {
    const since = now();
    const before = counts();
    await harness.agent.push(approval('40871931', 2800));
    // No cancellation reply: the agent answers every D4 with a server error.
    await page.route(CREATE, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ success: false, error: 'MENU_SOLD_OUT' }) }), {
      times: 1,
    });
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('button', { name: '잠시만 기다려 주세요…' }).waitFor({ timeout: 60_000 });
    await harness.shot('payment-07-deferral-running');
    // Two tries by the sale, two more by the deferral; then the record is archived and the retry offered.
    await dialog().getByRole('button', { name: '다시 시도' }).waitFor({ timeout: 60_000 });
    await page.unroute(CREATE);
    expect(await dialog().getByRole('alert').innerText()).toBe('결제가 완료되지 않았습니다. 다시 결제해 주세요.');
    expect(ordersSince(since)).toEqual([]);
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 + 4 });
    expect(await walLoad('purchase')).toBeNull();
    expect(await archivedReasons()).toContainEqual(['40871931', 'TERMINAL_CANCELLATION_STARTED:ORDER_CREATE_FAILED', expect.stringMatching(/^POS_AUTO_DEFERRED_RECONCILIATION:[0-9a-f-]{36}$/)]);
    await dialog().getByRole('button', { name: '다시 시도' }).click();
    await dialog().getByRole('button', { name: '닫기' }).click();
    await clearCart();
  });

  it('finds the order of an approved sale after a reload and only archives its record', async () => {
    await openOrderScreen();
    await clearCart();
    const since = now();
    const before = counts();
    await harness.agent.push(approval('40871932', 2800));
    let committed = false;
    await page.route(
      CREATE,
      async (route) => {
        // The service commits; the page dies before its answer arrives.
        expect(await sendOnward(route.request())).toBe(200);
        committed = true;
      },
      { times: 1 },
    );
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await waitUntil(() => committed, 'the order committed', 60_000, 100);
    await page.reload();
    await page.unroute(CREATE);
    await openOrderScreen();
    await startSale(page);
    await waitUntil(async () => (await walLoad('purchase')) === null, 'the journaled sale settled', 30_000, 250);
    await dialog().getByRole('heading', { name: '결제 수단 선택' }).waitFor();
    await dialog().getByRole('button', { name: '닫기' }).click();
    await clearCart();
    expect(ordersSince(since)).toHaveLength(1);
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 });
    expect(await archivedReasons()).toContainEqual(['40871932', 'STARTUP_PARENT_CONTEXT_NOT_DURABLY_BOUND:committing', expect.stringMatching(/^POS_AUTO_DEFERRED_RECONCILIATION:/)]);
  });

  it('cancels an approved sale left without an order by a reload once it is idle a minute', async () => {
    await harness.shot('payment-08-before-reload-test');
    await openOrderScreen();
    await clearCart();
    const since = now();
    const before = counts();
    await harness.agent.push(approval('40871928', 2800));
    let held = false;
    await page.route(
      CREATE,
      () => {
        held = true;
      },
      { times: 1 },
    );
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await waitUntil(() => held, 'the order request', 60_000, 100);
    // The held request dies with the page; the approval lives on in the purchase journal.
    await page.reload();
    await page.unroute(CREATE);
    await openOrderScreen();
    // Only an approval idle for a minute may be cancelled: the old page could still have been ordering it.
    await new Promise((resolve) => setTimeout(resolve, 61_000));
    expect(ordersSince(since)).toEqual([]);

    await harness.agent.push(cancelled('40871928'));
    await startSale(page);
    await waitUntil(async () => (await walLoad('purchase')) === null, 'the journaled sale settled', 30_000, 250);
    await dialog().getByRole('heading', { name: '결제 수단 선택' }).waitFor();
    await harness.shot('payment-09-cancelled-after-reload');
    await dialog().getByRole('button', { name: '닫기' }).click();
    await clearCart();
    expect(ordersSince(since)).toEqual([]);
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 + 1 });
    expect(await archivedReasons()).toContainEqual(['40871928', 'RECOVERY_TERMINAL_CANCELLATION_CONFIRMED', expect.stringMatching(/^POS_AUTO_DEFERRED_RECONCILIATION:/)]);
  });

  it('completes a card approval that arrives after the operator asked to cancel, and says so', async () => {
    const since = now();
    const before = counts();
    // The approval comes long after the cancel is asked for, so the pending cancel is seen even
    // when the page is slow to draw it.
    await harness.agent.push({ ...approval('40871933', 2800), delay_ms: 15_000 });
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('heading', { name: '카드 결제 진행 중' }).waitFor();
    // The cancel is asked for once the terminal has the request (before that it stops the sale).
    await waitUntil(() => approvals() === before.d1 + 1, 'the approval request at the terminal', 30_000, 50);
    await dialog().getByRole('button', { name: '결제 취소' }).click();
    expect(await dialog().getByRole('button', { name: '취소 확인 중…' }).isDisabled()).toBe(true);
    await harness.shot('payment-11-cancel-pending');
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await dialog().getByText('취소 전에 카드 승인이 완료되어 정상 결제로 처리했습니다. 필요하면 지난 주문에서 환불할 수 있습니다.').waitFor();
    await harness.shot('payment-12-approved-after-cancel');
    await enterPager(page, 16);
    await finishSale({ print: false });
    expect(ordersSince(since)).toHaveLength(1);
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 });
  });

  it('stops a card sale cancelled while the terminal is being prepared: no request, back to the tenders', async () => {
    const since = now();
    const before = counts();
    let release;
    const released = new Promise((resolve) => {
      release = resolve;
    });
    let held = false;
    harness.shell.override('kicc_check_processes', async () => {
      held = true;
      await released;
      return (await harness.native.call('kicc_check_processes', {})).ok;
    });
    try {
      await startSale(page);
      await dialog().getByRole('button', { name: '💳 신용카드' }).click();
      await waitUntil(() => held, 'the terminal preparation', 30_000, 50);
      await dialog().getByRole('button', { name: '결제 취소' }).click();
      await dialog().getByRole('button', { name: '취소 확인 중…' }).waitFor();
    } finally {
      harness.shell.restore('kicc_check_processes');
      release();
    }
    await dialog().getByRole('heading', { name: '결제 수단 선택' }).waitFor({ timeout: 30_000 });
    expect(counts()).toEqual(before);
    expect(await walLoad('purchase')).toBeNull();
    await dialog().getByRole('button', { name: '닫기' }).click();
    await clearCart();
    expect(ordersSince(since)).toEqual([]);
  });

  it('takes one order and one approval for a double click on pay', async () => {
    const since = now();
    const before = counts();
    await startSale(page);
    await dialog().getByRole('button', { name: '💵 현금' }).click();
    await dialog().getByRole('button', { name: '결제 완료' }).dblclick();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor();
    await enterPager(page, 14);
    await finishSale({ print: false });

    await harness.agent.push(approval('40871929', 2800));
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).dblclick();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await enterPager(page, 15);
    await finishSale({ print: false });
    expect(ordersSince(since).map((order) => order.payment_method)).toEqual(['cash', 'card']);
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 });
  });

  it('settles an unclear decline from the terminal last transaction: one approval, one order, nothing cancelled', async () => {
    const since = now();
    const before = counts();
    // The terminal's date is local time; a few seconds ahead covers the preparation before the request.
    const at = new Date(Date.now() + 4_000);
    const two = (n) => String(n).padStart(2, '0');
    const terminalNow = [at.getFullYear() % 100, at.getMonth() + 1, at.getDate(), at.getHours(), at.getMinutes(), at.getSeconds()].map(two).join('');
    await harness.agent.push(approvalReply({}, { status: 500, body: 'agent fault' }));
    await harness.agent.push(approvalReply({ ...approval('40871934', 2800).fields, RS07: terminalNow, RQ01: 'D1' }));
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot('payment-13-unclear-decline-adopted');
    await enterPager(page, 17);
    await finishSale({ print: false });
    const orders = ordersSince(since);
    expect(orders).toHaveLength(1);
    expect(orders[0].card_info.kicc_terminal.approval_no).toBe('40871934');
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 });
    expect(harness.agent.requestsOfKind('LA').length).toBeGreaterThan(0);
    expect(await walLoad('purchase')).toBeNull();
  });

  it('makes no order when the agent closes without an answer, and charges nothing twice', async () => {
    const since = now();
    const before = counts();
    await harness.agent.push(approvalReply({}, { behaviour: 'close' }));
    await startSale(page);
    await dialog().getByRole('button', { name: '💳 신용카드' }).click();
    await dialog().getByRole('heading', { name: /결제 실패/ }).waitFor({ timeout: 150_000 });
    await harness.shot('payment-10-agent-reply-lost');
    expect(await dialog().getByRole('alert').innerText()).toBe('결제가 완료되지 않았습니다. 다시 결제해 주세요.');
    // Nothing stays live in the purchase journal: what cannot be proven goes to headquarters' list, uncancelled.
    await dialog().getByRole('button', { name: '다시 시도' }).waitFor({ timeout: 30_000 });
    expect(await walLoad('purchase')).toBeNull();
    expect(ordersSince(since)).toEqual([]);
    expect(counts()).toEqual({ d1: before.d1 + 1, d4: before.d4 });
    await dialog().getByRole('button', { name: '다시 시도' }).click();
    await dialog().getByRole('button', { name: '닫기' }).click();
    await clearCart();
  });
});
