// Store prepaid end to end against the seed, the fake card agent and a
// pseudo-terminal receipt printer: a prepaid customer found by customer
// number is charged by card (one approval, one charge row, the journal
// cleared, the charge receipt byte for byte) and pays a sale from the
// balance; after a cash top-up the card charge is cancelled from the prepaid
// history (one cancellation at the agent, one refund row), and the history
// prints on the receipt printer byte for byte. Last, a card charge whose
// answer from the service is lost after the service stored it: the approval
// is kept for review (no cancellation), and no second charge can start.
// And the members' road: stamps given by hand to a member found by phone,
// and a member found by scanning the app's barcode.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { approvalReply, startHarness, sendOnward, waitUntil } from './harness/index.mjs';
import { logIn, pair, SEED, addMenuWithDefaults } from './harness/session.mjs';

const CUSTOMER = { id: '5b1c0de0-0000-4000-8000-0000000000e2', number: '20240815', name: '새봄 스터디' };

let harness;
let page;

const terminalNow = () => new Date(Date.now() + 9 * 3_600_000).toISOString().replace(/\D/g, '').slice(2, 14);
const approval = (approvalNo, amount) =>
  approvalReply({
    SUC: '00',
    RS04: '0000',
    RS09: approvalNo,
    RS08: `2612170${approvalNo.slice(-5)}`,
    RS07: terminalNow(),
    RQ07: amount.toLocaleString('en-US'),
    RQ04: '536148******7788',
    RS11: '시범매입',
    RS12: '신한카드',
    MSG: '정상승인',
  });
const cancelled = (approvalNo) => approvalReply({ SUC: '00', RS04: '0000', RS09: approvalNo, RS07: terminalNow(), MSG: '취소완료' });

const rows = (sql) => harness.standIn.rows(sql);
const balance = () => rows(`select balance from public.store_prepaid_accounts where user_id = '${CUSTOMER.id}'`)[0].balance;
const transactions = () =>
  rows(`select kind, amount, payment_method, approval_no, card_name, acquirer, reverses_transaction_id, id
          from public.store_prepaid_transactions where user_id = '${CUSTOMER.id}' order by created_at`);

const callsOf = (cmd) => harness.shell.nativeCalls.filter((call) => call.cmd === cmd);
const panel = () => page.locator('.customer-panel');

// A record without a time of its own prints the moment it is printed, and a
// minute may turn between the two prints: that one line is compared as "TIME".
const printedClock = /\d{4}-\d{2}-\d{2} \([\x80-\xff]{2}\)\d{2}:\d{2}/g;

/** The bytes the printer received for the last call of `cmd`, and those the native side prints for the same record. */
async function printedAgainEqual(cmd, before) {
  const printed = await harness.printers.take('COM1');
  const [call] = callsOf(cmd).slice(before);
  expect(call).toBeTruthy();
  await harness.native.call(cmd, { data: call.args.data });
  const again = await harness.printers.take('COM1');
  const comparable = (bytes) =>
    call.args.data.printed_at === undefined ? bytes.toString('latin1').replace(printedClock, 'TIME') : bytes.toString('hex');
  expect(comparable(printed)).toBe(comparable(again));
  return call.args.data;
}

async function findCustomer() {
  await panel().getByRole('tab', { name: '선결제 고객번호' }).click();
  for (const digit of CUSTOMER.number) await panel().locator('.customer-keypad button', { hasText: new RegExp(`^${digit}$`) }).click();
  await panel().getByRole('button', { name: '선결제 고객 조회' }).click();
  await panel().getByTestId('customer-result').waitFor();
}

beforeAll(async () => {
  harness = await startHarness({ printers: ['COM1'], agent: { replies: [] } });
  await harness.native.call('set_printer_config', { printers: [{ port: 'COM1', baud_rate: 115200, receipt: true, kitchen: false }] });
  page = await harness.open('/');
  page.on('dialog', (dialog) => void dialog.accept());
  await pair(page);
  await waitUntil(() => harness.logged('[KICC] 부팅 점검'), 'the start preflight to end', 30_000);
  await logIn(page, SEED.manager);
  await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
  await page.waitForURL('**/order');
  await page.locator('.menu-card', { hasText: '아메리카노' }).waitFor();
  // The sales page opened the customer display, whose start checks the printer.
  await harness.displayPrinterChecked();
  harness.printers.clear('COM1');
});

afterAll(async () => {
  await harness?.stop();
});

describe('store prepaid', () => {
  it('charges a prepaid customer by card: one approval, one charge, the journal cleared, the receipt printed', async () => {
    await page.getByRole('button', { name: /회원\/선결제/ }).click();
    await findCustomer();
    expect(await panel().getByTestId('customer-result').innerText()).toContain('매장 선결제 잔액: 0원');
    await panel().getByRole('button', { name: '💰 매장 선결제 충전' }).click();
    await panel().getByLabel('충전 금액 (원)').fill('20000');
    await harness.shot('prepaid-01-charge-form');

    const receipts = callsOf('print_receipt').length;
    await harness.agent.push(approval('52000001', 20000));
    // A double tap starts one charge.
    await panel().getByRole('button', { name: '💳 카드 받음' }).dblclick();
    await panel().getByText('매장 선결제 잔액: 20,000원').waitFor({ timeout: 60_000 });
    await harness.shot('prepaid-02-charged');

    expect(harness.agent.requestsOfKind('D1')).toHaveLength(1);
    expect(transactions()).toEqual([
      expect.objectContaining({ kind: 'charge', amount: 20000, payment_method: 'card', approval_no: '52000001', card_name: '신한카드', acquirer: '시범매입' }),
    ]);
    expect((await harness.native.call('terminal_wal_load', { scope: 'prepaid-charge' })).ok).toBeNull();
    const receipt = await printedAgainEqual('print_receipt', receipts);
    expect(receipt).toMatchObject({
      receipt_kind: 'prepaid_charge',
      total: 20000,
      payment_method: '신용카드',
      card_slip: { approval_no: '52000001', acquirer: '시범매입', card_company: '신한카드' },
      payment_details: ['─ 매장 선결제 잔액 ─', '충전 전 잔액   0원', '이번 충전액   +20,000원', '충전 후 잔액   20,000원', '선결제 고객   새봄 스터디 (고객번호 ****0815)'],
    });
    await panel().getByRole('button', { name: '닫기' }).first().click();
    await panel().waitFor({ state: 'detached' });
  });

  it('pays a sale from the charged balance', async () => {
    await addMenuWithDefaults(page, '아메리카노');
    await page.getByRole('button', { name: '💳 결제하기' }).click();
    await page.getByRole('button', { name: '예 (고객 선택)' }).click();
    await findCustomer();
    await panel().getByRole('button', { name: '선결제 고객 연결 후 결제' }).click();
    const payment = page.getByRole('dialog', { name: '결제' });
    await payment.getByRole('button', { name: /선입금/ }).click();
    await payment.getByRole('heading', { name: '결제 완료' }).waitFor({ timeout: 60_000 });
    await harness.shot('prepaid-03-paid-from-balance');
    const pager = page.getByRole('dialog', { name: '진동벨 번호를 입력하세요' });
    await pager.waitFor();
    await pager.locator('input').fill('5');
    await pager.getByRole('button', { name: '확인 · 번호 저장' }).click();
    await payment.getByRole('button', { name: '새 주문 시작' }).click();
    await payment.waitFor({ state: 'detached' });

    expect(balance()).toBe(17200);
    const uses = transactions().filter((row) => row.kind === 'use');
    expect(uses).toHaveLength(1);
    const [order] = rows(`select o.total, o.payment_method from public.orders o join public.store_prepaid_transactions t on t.order_id = o.id where t.id = '${uses[0].id}'`);
    expect(order).toEqual({ total: 2800, payment_method: 'store_prepaid' });
  });

  it('cancels the card charge from the prepaid history with one cancellation at the agent', async () => {
    // A cash top-up first, so that the balance carries the cancellation.
    harness.printers.clear('COM1');
    const receiptsBeforeTopUp = callsOf('print_receipt').length;
    await page.getByRole('button', { name: /회원\/선결제/ }).click();
    await findCustomer();
    await panel().getByRole('button', { name: '💰 매장 선결제 충전' }).click();
    await panel().getByLabel('충전 금액 (원)').fill('10000');
    await panel().getByRole('button', { name: '💰 현금 받음' }).click();
    await page.getByRole('dialog', { name: '현금 충전 확인' }).getByRole('button', { name: '예, 충전' }).click();
    const cashReceipt = page.getByRole('dialog', { name: '현금영수증 처리' });
    await cashReceipt.waitFor({ timeout: 30_000 });
    await cashReceipt.getByRole('button', { name: '닫기' }).click();
    expect(balance()).toBe(27200);
    // The top-up's own receipt: its bytes, and its call, which is noted only
    // once it answers (after the printer drained), so that the count below
    // starts after it.
    await harness.printers.take('COM1');
    await waitUntil(() => callsOf('print_receipt').length > receiptsBeforeTopUp, 'the top-up receipt call', 30_000);
    await panel().getByRole('button', { name: '닫기' }).first().click();

    await page.locator('.layout-nav-entry', { hasText: /매출/ }).click();
    await page.getByRole('button', { name: '매장 선결제 내역' }).click();
    const history = page.getByRole('dialog', { name: '매장 선결제 거래 내역' });
    await history.getByPlaceholder('뒤 4자리 / 고객번호').fill(CUSTOMER.number);
    await history.getByRole('button', { name: '검색' }).click();
    await history.locator('.history-found button', { hasText: CUSTOMER.name }).click();
    const cardRow = history.locator('tr', { hasText: '카드' }).filter({ hasText: '20,000원' });
    await cardRow.getByRole('button', { name: '충전 취소' }).waitFor();
    await harness.shot('prepaid-04-history');

    const receipts = callsOf('print_receipt').length;
    await harness.agent.push(cancelled('52000099'));
    await cardRow.getByRole('button', { name: '충전 취소' }).click();
    await history.locator('.history-ok, .history-error').waitFor({ timeout: 60_000 });
    await harness.shot('prepaid-05-cancelled');
    expect(await history.locator('.history-ok').innerText()).toContain('카드 승인취소 완료 (원승인 52000001) / 취소승인 52000099');

    const cancellations = harness.agent.requestsOfKind('D4');
    expect(cancellations).toHaveLength(1);
    expect(cancellations[0]).toContain('52000001');
    const refunds = transactions().filter((row) => row.kind === 'refund');
    expect(refunds).toHaveLength(1);
    expect(refunds[0]).toMatchObject({ amount: 20000 });
    expect(balance()).toBe(7200);
    const refundReceipt = await printedAgainEqual('print_receipt', receipts);
    expect(refundReceipt).toMatchObject({ receipt_kind: 'refund', payment_method: '환불 (신용카드)', total: 20000 });
    await history.getByRole('button', { name: '환불 영수증 재출력' }).waitFor();
  });

  it('prints the history on the receipt printer byte for byte', async () => {
    const history = page.getByRole('dialog', { name: '매장 선결제 거래 내역' });
    const before = callsOf('print_prepaid_history').length;
    await history.getByRole('button', { name: '인쇄' }).click();
    await history.getByText(/건 영수증 출력 완료/).waitFor({ timeout: 60_000 });
    await harness.shot('prepaid-06-history-printed');
    const report = await printedAgainEqual('print_prepaid_history', before);
    expect(report).toMatchObject({ total_count: 4, single_customer: true, customer_label: '새봄 스터디 고객번호 20240815' });
    expect(report.rows.map((row) => row.type_label)).toEqual(['환불', '충전', '사용', '충전']);
  });

  it('keeps a card approval for review when the charge was stored but its answer lost, and blocks a second charge', async () => {
    await page.getByRole('dialog', { name: '매장 선결제 거래 내역' }).getByRole('button', { name: '닫기' }).click();
    await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
    await page.waitForURL('**/order');
    const charges = transactions().length;
    const [approvalsBefore, cancellationsBefore] = [harness.agent.requestsOfKind('D1').length, harness.agent.requestsOfKind('D4').length];
    const CHARGE = '**/rest/v1/rpc/pos_charge_store_prepaid_customer';
    await page.route(
      CHARGE,
      async (route) => {
        expect(await sendOnward(route.request())).toBe(200);
        await route.abort('failed');
      },
      { times: 1 },
    );
    await page.getByRole('button', { name: /회원\/선결제/ }).click();
    await findCustomer();
    await panel().getByRole('button', { name: '💰 매장 선결제 충전' }).click();
    await panel().getByLabel('충전 금액 (원)').fill('5000');
    await harness.agent.push(approval('52000002', 5000));
    await panel().getByRole('button', { name: '💳 카드 받음' }).click();
    await panel().getByText(/충전 결과를 확인하지 못했습니다/).waitFor({ timeout: 60_000 });
    await harness.shot('prepaid-07-answer-lost');
    await page.unroute(CHARGE);

    expect(transactions()).toHaveLength(charges + 1);
    expect(transactions().at(-1)).toMatchObject({ kind: 'charge', amount: 5000, approval_no: '52000002' });
    const record = (await harness.native.call('terminal_wal_load', { scope: 'prepaid-charge' })).ok;
    expect(record).toMatchObject({ state: 'manual_review', amount: 5000, approval: { approval_no: '52000002' } });

    await panel().getByRole('button', { name: '💳 카드 받음' }).click();
    await panel().getByText('이 POS에 확인이 필요한 선결제 카드 충전 5,000원 기록이 남아 있습니다. 새 카드 충전을 진행하지 말고 점장에게 확인해주세요.').waitFor();
    expect(harness.agent.requestsOfKind('D1')).toHaveLength(approvalsBefore + 1);
    expect(harness.agent.requestsOfKind('D4')).toHaveLength(cancellationsBefore);
    await harness.native.call('terminal_wal_clear', { scope: 'prepaid-charge', operationId: record.operationId });
  });

  it('gives a member stamps by hand, once, and finds a member by the app barcode', async () => {
    await panel().getByRole('button', { name: '닫기' }).first().click();
    await panel().waitFor({ state: 'detached' });
    const stamps = (userId) =>
      rows(`select stamp_count from pos_private.member_stamps where store_id = '${SEED.storeId}' and user_id = '${userId}'`)[0].stamp_count;
    const HAN = '5b1c0de0-0000-4000-8000-0000000000c2';
    expect(stamps(HAN)).toBe(7);
    await page.getByRole('button', { name: /회원\/선결제/ }).click();
    for (const digit of '01055551111') await panel().locator('.customer-keypad button', { hasText: new RegExp(`^${digit}$`) }).click();
    await panel().getByText('매장 스탬프: 7/10개').waitFor();
    await panel().locator('.customer-stamp-buttons button', { hasText: /^3$/ }).click();
    await harness.shot('prepaid-08-stamps');
    const alerts = [];
    page.on('dialog', (dialog) => alerts.push(dialog.message()));
    await panel().getByRole('button', { name: '스탬프 적립' }).click();
    await panel().waitFor({ state: 'detached' });
    expect(alerts).toEqual(['한지우님 스탬프 3개 적립 (0/10)\n🎉 보상 쿠폰이 발행되었습니다!']);
    expect(stamps(HAN)).toBe(0);
    expect(rows(`select count(*)::int as n from pos_private.manual_stamp_requests where user_id = '${HAN}'`)[0].n).toBe(1);

    await page.getByRole('button', { name: /회원\/선결제/ }).click();
    await panel().getByRole('tab', { name: '회원 바코드' }).click();
    await panel().getByLabel('회원 바코드 입력').waitFor({ state: 'attached' });
    await page.keyboard.type('MIR0000000017');
    await page.keyboard.press('Enter');
    await panel().getByTestId('customer-result').getByText('서도현').waitFor();
    expect(await panel().getByTestId('customer-result').innerText()).toContain('매장 스탬프: 8/10개');
    await harness.shot('prepaid-09-barcode');
  });
});
