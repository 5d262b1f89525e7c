// The business day end to end: a cashier opens the day with a counted float,
// the day sells once in cash and once by card, and the cashier closes it with
// a drawer count against the drawer's own expected cash (a cash prepaid
// top-up of the day included). The stand-in keeps the day with its own figures, and the
// daily report that reaches the pseudo-terminal printer is byte for byte what
// the native daily report command prints for those figures. The day is opened
// before midnight and closed after it: it stays one business day until closed.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness } from './harness/index.mjs';
import { SEED, logIn, pair } from './harness/session.mjs';

const CASH_ORDER = '5b1c0de0-0000-4000-8000-00000000e271';
const CARD_ORDER = '5b1c0de0-0000-4000-8000-00000000e272';
const PREPAID_CUSTOMER = '5b1c0de0-0000-4000-8000-00000000e273';
// The Korea date before today: the day of the suite opens then, at 23:50.
const YESTERDAY = new Date(Date.now() + 9 * 3600_000 - 86_400_000).toISOString().slice(0, 10);
let harness;
let page;

const openDialog = () => page.getByRole('dialog', { name: '영업 시작' });
const closeDialog = () => page.getByRole('dialog', { name: '영업 마감' });
const day = () =>
  harness.standIn.rows(`select open_cash, close_cash, expected_cash, cash_diff, close_reason, closed_at is not null as closed from public.business_days where store_id = '${SEED.storeId}'`);

const settledBytes = (port) => harness.printers.take(port);

/** Sets the count of one denomination in a dialog's cash-count editor. */
async function count(dialog, label, number) {
  await dialog.getByLabel(`${label} 매수`, { exact: true }).fill(String(number));
}

beforeAll(async () => {
  // The native clock stands still at the suite's start, so the report printed by the page and the
  // one printed directly carry the same time lines.
  harness = await startHarness({ printers: ['COM1'], now: new Date().toISOString().replace(/\.\d{3}Z$/, 'Z') });
  await harness.native.call('set_printer_config', { printers: [{ port: 'COM1', baud_rate: 115200, receipt: true, kitchen: true }] });
  // The seed's own orders of today move to an earlier day: the day holds only this suite's sales.
  harness.standIn.sql(`update public.orders set created_at = created_at - interval '3 days' where store_id = '${SEED.storeId}' and created_at > now() - interval '2 days'`);
  page = await harness.open('/');
  await pair(page);
  await logIn(page, SEED.cashier);
  await page.locator('.layout-nav-entry', { hasText: '매출/관리' }).click();
  await page.waitForURL('**/sales');
  // The sales page opens the customer display, whose start checks the printer: the printer's
  // bytes are compared from after that check.
  await harness.displayPrinterChecked();
  harness.printers.clear('COM1');
});

afterAll(async () => {
  await harness?.stop();
});

describe('the business day', () => {
  it('opens with a counted float', async () => {
    await page.getByRole('switch', { name: '영업종료' }).click();
    await openDialog().waitFor();
    expect(await openDialog().getByText('앱주문').count()).toBe(0);
    await openDialog().getByRole('button', { name: '영업 시작' }).click();
    await openDialog().getByText('시재금을 1원 이상 입력하세요').waitFor();
    await openDialog().getByRole('button', { name: '오만원 더하기' }).click();
    await openDialog().getByRole('button', { name: '오만원 더하기' }).click();
    await count(openDialog(), '천원', 5);
    await openDialog().getByText('105,000원').first().waitFor();
    await harness.shot('business-01-opening');
    await openDialog().getByRole('button', { name: '영업 시작' }).click();
    await page.getByRole('switch', { name: '영업중' }).waitFor();
    await page.getByRole('switch', { name: '앱주문 받는중' }).waitFor();
    expect(day()).toEqual([{ open_cash: 105000, close_cash: null, expected_cash: null, cash_diff: null, close_reason: null, closed: false }]);
    await harness.shot('business-02-open');
  });

  it('stays the day that was opened after midnight, through a restart of the page', async () => {
    // The day was opened at 23:50 of the day before (Korea time); the page starts again after
    // midnight and still shows that day open, ready to be closed.
    harness.standIn.sql(
      `update public.business_days set business_date = '${YESTERDAY}',
         opened_at = timestamp '${YESTERDAY} 23:50' at time zone 'Asia/Seoul' where store_id = '${SEED.storeId}'`,
    );
    await page.reload();
    await logIn(page, SEED.cashier);
    await page.locator('.layout-nav-entry', { hasText: '매출/관리' }).click();
    await page.waitForURL('**/sales');
    await harness.displayPrinterChecked();
    await page.getByRole('switch', { name: '영업중' }).waitFor();
    expect(await page.getByText('이미 마감됨').count()).toBe(0);
    harness.printers.clear('COM1');
  });

  it('closes with a drawer count and prints the daily report of the day as the server settled it', async () => {
    // The day's sales, as counter orders leave them: one in cash, one by card with its approval.
    harness.standIn.sql(
      `insert into public.orders (id, store_id, order_number, client_order_id, status, channel, total, subtotal, discount, payment_method)
       values ('${CASH_ORDER}', '${SEED.storeId}', 'P271', gen_random_uuid(), 'completed', 'pos', 4500, 5000, 500, 'cash'),
              ('${CARD_ORDER}', '${SEED.storeId}', 'P272', gen_random_uuid(), 'completed', 'pos', 6000, 6000, 0, 'card');
       insert into public.order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price)
       values ('${CASH_ORDER}', '${SEED.storeId}', 1, '아메리카노', 2, 2500, 5000),
              ('${CARD_ORDER}', '${SEED.storeId}', 1, '카페라떼', 2, 3000, 6000);
       insert into public.order_payments (order_id, store_id, method, amount, card_info)
       values ('${CASH_ORDER}', '${SEED.storeId}', 'cash', 4500, null),
              ('${CARD_ORDER}', '${SEED.storeId}', 'card', 6000, '{"approval_no": "30871925", "card_name": "미렐카드"}');
       insert into public.store_prepaid_accounts (store_id, user_id, balance) values ('${SEED.storeId}', '${PREPAID_CUSTOMER}', 10000);
       insert into public.store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, payment_method, counts_as_sales)
       values ('${SEED.storeId}', '${PREPAID_CUSTOMER}', 'charge', 10000, 10000, 'cash', false);`,
    );
    await page.getByRole('switch', { name: '영업중' }).click();
    await closeDialog().waitFor();
    // The dialog reads the day when it opens; the expected cash is the drawer's as the close counts
    // it: the float, the cash sale and the cash top-up (the float plus the cash sales would be 109,500).
    await closeDialog().locator('dt', { hasText: '예상 시재금' }).locator('xpath=following-sibling::dd[1]').getByText('119,500원', { exact: true }).waitFor({ timeout: 45_000 });
    await count(closeDialog(), '오만원', 2);
    await count(closeDialog(), '만원', 1);
    await count(closeDialog(), '오천원', 1);
    await count(closeDialog(), '천원', 4);
    await closeDialog().getByText('-500원').waitFor();
    await harness.shot('business-03-closing');
    await closeDialog().getByRole('button', { name: '마감 확인' }).click();
    await closeDialog().getByText('영업 마감 완료').waitFor();
    // The close's own figures, each named: the drawer's expected cash and the count's difference from it.
    const closedLines = await closeDialog().locator('dl.business-summary dt').allInnerTexts();
    expect(closedLines).toEqual(expect.arrayContaining(['금전함 예상 시재 (마감 시점)', '금전함 과부족']));
    await closeDialog().locator('dt', { hasText: '금전함 예상 시재 (마감 시점)' }).locator('xpath=following-sibling::dd[1]').getByText('119,500원').waitFor();
    await closeDialog().locator('dt', { hasText: '금전함 과부족' }).locator('xpath=following-sibling::dd[1]').getByText('-500원').waitFor();
    await closeDialog().getByText('🖨️ 정산표 출력 완료').waitFor({ timeout: 30_000 });
    await harness.shot('business-04-closed');
    const printed = await settledBytes('COM1');

    expect(day()).toEqual([{ open_cash: 105000, close_cash: 119000, expected_cash: 119500, cash_diff: -500, close_reason: 'manual', closed: true }]);

    const sent = harness.shell.nativeCalls.filter((call) => call.cmd === 'print_daily_report').map((call) => call.args.data);
    expect(sent).toHaveLength(1);
    const [report] = sent;
    expect(report).toMatchObject({
      store_name: SEED.storeName,
      cashier: SEED.cashier.name,
      opening_cash: 105000,
      total_sales: 10500,
      total_orders: 2,
      cash_sales: 4500,
      card_sales: 6000,
      easy_sales: 0,
      refund_amount: 0,
      discount_total: 500,
      expected_close_cash: 119500,
      actual_close_cash: 119000,
      cash_counts: { 50000: 2, 10000: 1, 5000: 1, 1000: 4, 500: 0, 100: 0, 50: 0, 10: 0 },
      cash_diff: -500,
      terminals: [{ label: 'POS', order_count: 2, total_sales: 10500 }],
      gross_sales: 11000,
      real_discount: 500,
      net_sales: 10500,
      card_vendor_expected: 6000,
      prepaid_topup_cash: 10000,
    });
    // The report is of the business day that was closed, opened the day before.
    expect(report.business_date).toBe(YESTERDAY);

    // The same record printed directly by the native command gives the same bytes.
    expect(await harness.native.call('print_daily_report', { data: report })).toBeTruthy();
    const direct = await settledBytes('COM1');
    expect(printed.length).toBeGreaterThan(200);
    expect(printed.equals(direct)).toBe(true);
    expect(printed.includes(Buffer.from('119,000'))).toBe(true);

    await closeDialog().getByRole('button', { name: '확인' }).click();
    await page.getByRole('switch', { name: '영업종료' }).waitFor();
    await page.getByText('영업 시작 후에 설정할 수 있습니다').waitFor();
  });
});
