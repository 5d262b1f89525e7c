// The sales report, manual sales and past orders end to end: the last
// month's sales and refund as the stand-in keeps them (with orders on both
// sides of the Korea month's edges), its CSV saved through the save dialog
// byte for byte, its monthly closing report on a pseudo-terminal printer,
// a manual sale recorded with its receipt and voided, and a finished order
// found in the past orders and its receipt printed again.
// Last, a cash prepaid charge cancelled from the past orders, its refund
// receipt printed once as the native side prints the same record.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness } from './harness/index.mjs';
import { SEED, logIn, pair } from './harness/session.mjs';

let harness;
let page;

const sql = (statement) => harness.standIn.sql(statement);
const KST = 9 * 3_600_000;
const kstToday = () => new Date(Date.now() + KST).toISOString().slice(0, 10);
/** The month before this one in Korea, and its number of days. */
function lastMonth() {
  const [year, month] = kstToday().split('-').map(Number);
  const key = month === 1 ? `${year - 1}-12` : `${year}-${String(month - 1).padStart(2, '0')}`;
  return { key, days: new Date(Date.UTC(year, month - 1, 0)).getUTCDate() };
}

let order = 0;
/** A sold (or refunded) order at a Korea time, with its lines and one payment. */
function sale({ at, status = 'completed', channel = 'pos', method = 'cash', lines, discount = 0, number }) {
  order += 1;
  const id = `5b1c0de0-0000-4000-8000-0000000d${String(order).padStart(4, '0')}`;
  const subtotal = lines.reduce((sum, [, quantity, price]) => sum + quantity * price, 0);
  const total = subtotal - discount;
  const items = lines
    .map(([name, quantity, price], index) => `('${id}', '${SEED.storeId}', ${index + 1}, '${name}', ${quantity}, ${price}, ${quantity * price})`)
    .join(', ');
  sql(`insert into public.orders (id, store_id, order_number, display_number, status, channel, pickup_type, total, subtotal, discount, payment_method, created_at, updated_at)
       values ('${id}', '${SEED.storeId}', '${number}', '${number}', '${status}', '${channel}', 'takeout', ${total}, ${subtotal}, ${discount}, '${method}', '${at}', '${at}');
       insert into public.order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price) values ${items};
       insert into public.order_payments (order_id, store_id, method, amount, paid_at) values ('${id}', '${SEED.storeId}', '${method}', ${total}, '${at}');`);
  return id;
}

const salesPage = async () => {
  await page.locator('.layout-nav-entry', { hasText: '매출/관리' }).click();
  await page.waitForURL('**/sales');
};
const reportDialog = () => page.getByRole('dialog', { name: '매출 리포트' });

const { key: MONTH, days: MONTH_DAYS } = lastMonth();

beforeAll(async () => {
  harness = await startHarness({ printers: ['COM1'], now: new Date().toISOString().replace(/\.\d{3}Z$/, 'Z') });
  await harness.native.call('set_printer_config', { printers: [{ port: 'COM1', baud_rate: 115200, receipt: true, kitchen: true }] });
  // The month holds only this suite's sales: the seed's older orders and manual sales go, and its
  // prepaid charges (counted as sales, two and three days old) move into this month if they were in it.
  const monthEnd = `'${MONTH}-01T00:00:00+09:00'::timestamptz + interval '1 month'`;
  sql(`delete from public.orders where store_id = '${SEED.storeId}' and created_at < ${monthEnd};
       delete from public.manual_sales where store_id = '${SEED.storeId}';
       update public.store_prepaid_transactions set created_at = ${monthEnd} + (created_at - (now() - interval '4 days')) / 10000
       where store_id = '${SEED.storeId}' and created_at >= now() - interval '4 days' and created_at < ${monthEnd};`);
  // Last month: two sales on the 1st (the first at 00:10 Korea time, still the previous UTC day),
  // one on the 3rd, a refunded one; around it, orders of the months before and after.
  const [year, month] = MONTH.split('-').map(Number);
  const kst = (day, time) => new Date(Date.parse(`${MONTH}-${String(day).padStart(2, '0')}T${time}:00+09:00`)).toISOString();
  sale({ at: kst(1, '00:10'), number: 'M101', lines: [['아메리카노', 2, 2500]], discount: 500 });
  sale({ at: kst(1, '13:00'), number: 'M102', channel: 'kiosk', method: 'card', lines: [['라떼, 큰 컵', 2, 3000]] });
  sale({ at: kst(3, '09:30'), number: 'M103', lines: [['+샷 추가', 1, 500], ['아메리카노', 1, 2500]] });
  sale({ at: kst(3, '10:00'), number: 'M104', status: 'refunded', lines: [['아메리카노', 1, 3000]] });
  sale({ at: new Date(Date.parse(`${MONTH}-01T00:00:00+09:00`) - 60_000).toISOString(), number: 'M099', lines: [['아메리카노', 9, 1000]] });
  const nextMonthStart = month === 12 ? `${year + 1}-01-01` : `${year}-${String(month + 1).padStart(2, '0')}-01`;
  sale({ at: new Date(`${nextMonthStart}T00:00:00+09:00`).toISOString(), number: 'M199', lines: [['아메리카노', 7, 1000]] });
  page = await harness.open('/');
  await pair(page);
  await logIn(page, SEED.manager);
});

afterAll(async () => {
  await harness?.stop();
});

/** The month's CSV as the report must save it. */
function expectedCsv() {
  const day = (n) => `${MONTH}-${String(n).padStart(2, '0')}`;
  const dayRows = Array.from({ length: MONTH_DAYS }, (_, index) => {
    const date = day(index + 1);
    if (index === 0) return `${date},10500,2,4500,6000,0,0,0,0,0,0,0,0,0,0`;
    if (index === 2) return `${date},3000,1,3000,0,0,0,0,0,0,0,0,0,3000,1`;
    return `${date},0,0,0,0,0,0,0,0,0,0,0,0,0,0`;
  });
  return [
    `[월 합계] ${MONTH}`, '항목,값', '순매출,13500', '정가 총매출,14000', '실할인,500', '주문 건수,3', '현금 매출,7500', '카드 매출,6000',
    '간편결제 매출,0', '선불/잔액 사용,0', '기프티콘,0', '포인트,0', '단체결제,0', '수기 계좌이체,0', '수기 기타,0', '온라인 PG (카드·간편 중 참고),0',
    '환불액,3000', '환불 건수,1',
    '', '[월 일자별 요약]', '날짜,순매출,건수,현금,카드,간편,선불/잔액,기프티콘,포인트,단체결제,수기 계좌이체,수기 기타,온라인 PG(참고),환불액,환불건수',
    ...dayRows,
    '', '[채널별 월 합계 — 결제수단과 별도]', '주문 채널,주문 건수,순매출', 'POS,2,7500', '키오스크,1,6000',
    '', '[일자·채널별 매출]', '날짜,주문 채널,주문 건수,순매출', `${day(1)},키오스크,1,6000`, `${day(1)},POS,1,4500`, `${day(3)},POS,1,3000`,
    '', '[품목별 매출]', '상품명,수량,매출액', '아메리카노,3,7500', '"라떼, 큰 컵",2,6000', "'+샷 추가,1,500",
  ].join('\r\n');
}

describe('sales report', () => {
  it('saves last month\'s CSV through the save dialog, byte for byte', async () => {
    await salesPage();
    await page.getByRole('button', { name: '매출 리포트' }).click();
    await reportDialog().getByRole('button', { name: '월별' }).click();
    await reportDialog().getByLabel('조회 월').fill(MONTH);
    await reportDialog().getByText(`${MONTH} 매출 요약`).waitFor();
    await reportDialog().locator('.report-card', { hasText: '순매출액' }).getByText('13,500원').waitFor({ timeout: 30_000 });
    await harness.shot('sales-01-month');

    await reportDialog().getByRole('button', { name: '📥 월 마감 엑셀(CSV)' }).click();
    const fileName = `매출_${SEED.storeName}_${MONTH}.csv`;
    await reportDialog().getByText(`저장 완료: ${fileName}`).waitFor({ timeout: 30_000 });
    expect(harness.shell.saveDialogs.at(-1)).toMatchObject({ defaultPath: fileName, filters: [{ name: 'CSV', extensions: ['csv'] }] });
    const saved = readFileSync(join(harness.shell.savedDir, fileName));
    expect(saved.equals(Buffer.from(`\uFEFF${expectedCsv()}`, 'utf8'))).toBe(true);
    await harness.shot('sales-02-exported');
  });

  it('finds a day by typed digits or from the Korean calendar', async () => {
    const report = reportDialog();
    await report.getByRole('button', { name: '일별' }).click();
    const field = report.getByLabel('조회 날짜', { exact: true });
    await field.fill('');
    await field.pressSequentially(`${MONTH.replace('-', '')}01`);
    expect(await field.inputValue()).toBe(`${MONTH}-01`);
    await report.getByText(`${MONTH}-01 매출 요약`).waitFor();
    await report.locator('.report-card', { hasText: '순매출액' }).getByText('10,500원').waitFor({ timeout: 30_000 });

    await report.getByRole('button', { name: '조회 날짜 달력' }).click();
    const calendar = report.getByRole('dialog', { name: '조회 날짜 달력' });
    expect(await calendar.locator('th').allInnerTexts()).toEqual(['일', '월', '화', '수', '목', '금', '토']);
    await calendar.getByText(`${Number(MONTH.slice(0, 4))}년 ${Number(MONTH.slice(5))}월`).waitFor();
    await harness.shot('sales-01b-calendar');
    await calendar.getByRole('button', { name: `${Number(MONTH.slice(0, 4))}년 ${Number(MONTH.slice(5))}월 3일` }).click();
    await report.getByText(`${MONTH}-03 매출 요약`).waitFor();
    await report.locator('.report-card', { hasText: '순매출액' }).getByText('3,000원').waitFor({ timeout: 30_000 });
    await report.getByRole('button', { name: '월별' }).click();
  });

  it('prints the monthly closing report on the pseudo-terminal printer', async () => {
    harness.printers.clear('COM1');
    await reportDialog().getByRole('button', { name: '🧾 월 마감 영수증 출력' }).click();
    await reportDialog().locator('[data-status="print"].ok').waitFor({ timeout: 30_000 });
    const printed = await harness.printers.take('COM1');
    const [report] = harness.shell.nativeCalls.filter((call) => call.cmd === 'print_monthly_report').map((call) => call.args.data);
    expect(report).toMatchObject({
      store_name: SEED.storeName, month: MONTH, cashier: SEED.manager.name, total_sales: 13500, total_orders: 3, cash_sales: 7500, card_sales: 6000,
      refund_amount: 3000, refund_count: 1, gross_sales: 14000, real_discount: 500, net_sales: 13500, card_vendor_expected: 6000,
      days: [{ date: `${MONTH}-01`, total_sales: 10500, order_count: 2 }, { date: `${MONTH}-03`, total_sales: 3000, order_count: 1 }],
    });
    // The same record printed directly by the native command gives the same bytes.
    await harness.native.call('print_monthly_report', { data: report });
    const direct = await harness.printers.take('COM1');
    expect(printed.length).toBeGreaterThan(200);
    expect(printed.equals(direct)).toBe(true);
    expect(printed.includes(Buffer.from('13,500'))).toBe(true);
    await harness.shot('sales-03-printed');
    await reportDialog().getByRole('button', { name: '닫기' }).click();
  });
});

describe('manual sales', () => {
  const dialog = () => page.getByRole('dialog', { name: '수기 매출 등록' });
  const rows = () => harness.standIn.rows(`select amount, method, memo, voided_at is not null as voided from public.manual_sales where store_id = '${SEED.storeId}'`);

  it('records a transfer with its receipt, counts it in today\'s settlement, and voids it', async () => {
    harness.printers.clear('COM1');
    await page.getByRole('button', { name: '수기 매출 등록' }).click();
    await dialog().getByText('오늘 등록된 수기 매출이 없습니다.').waitFor();
    await dialog().getByLabel('금액').fill('12,000원');
    await dialog().getByLabel('메모').fill('업체 계좌이체');
    // A double tap records the sale once.
    await dialog().getByRole('button', { name: '등록', exact: true }).dblclick();
    await dialog().getByText('12,000원 (계좌이체) 등록 완료 — 영수증 출력').waitFor({ timeout: 30_000 });
    await dialog().getByText('유효 합계 12,000원').waitFor();
    expect(rows()).toEqual([{ amount: 12000, method: 'transfer', memo: '업체 계좌이체', voided: false }]);
    const receipt = await harness.printers.take('COM1');
    expect(receipt.includes(Buffer.from('12,000'))).toBe(true);
    await harness.shot('sales-04-manual-recorded');

    await dialog().locator('.manual-sale').getByRole('button', { name: '취소' }).click();
    await dialog().getByRole('button', { name: '취소 확정' }).click();
    await dialog().getByText('등록이 취소되었습니다.').waitFor({ timeout: 30_000 });
    await dialog().getByText('유효 합계 0원').waitFor();
    await dialog().locator('.manual-sale[data-voided="true"]').getByText('취소됨').waitFor();
    expect(await dialog().locator('.manual-sale').getByRole('button', { name: '취소' }).count()).toBe(0);
    expect(rows()).toEqual([{ amount: 12000, method: 'transfer', memo: '업체 계좌이체', voided: true }]);
    await harness.shot('sales-05-manual-voided');
    await dialog().getByRole('button', { name: '닫기' }).last().click();
  });
});

describe('sales aggregate', () => {
  it('compares this month with the month before from the server\'s figures', async () => {
    await page.getByRole('button', { name: '설정', exact: true }).click();
    await page.getByRole('button', { name: '일매출 / 시간대별 / 품목별 집계' }).click();
    const screen = page.getByRole('region', { name: '매출 리포트' });
    await screen.getByRole('button', { name: '이번달' }).click();
    await screen.getByText(/ · 갱신 \d{1,2}:\d{2}:\d{2}/).waitFor({ timeout: 30_000 });
    await screen.getByText('저번달 같은 일·시각까지 비교').waitFor();
    await screen.getByText('정산 요약 (표준양식)').waitFor();
    expect(await screen.getByRole('alert').count()).toBe(0);
    await harness.shot('sales-06-aggregate');
    await page.getByRole('dialog', { name: '매출 집계' }).getByRole('button', { name: '뒤로' }).click();
    await page.getByRole('dialog', { name: '설정' }).getByRole('button', { name: '닫기' }).click();
  });
});

describe('past orders', () => {
  it('lists a finished order of the week and prints its receipt again', async () => {
    const at = new Date(Date.now() - 2 * 3_600_000).toISOString();
    const id = sale({ at, number: 'P271', method: 'card', lines: [['카페라떼', 2, 4500]] });
    const snapshot = JSON.stringify({
      version: 2, order_id: id, order_number: 'P271', display_number: 'P271', captured_at: at,
      pricing: { version: 1, items: [{ name: '카페라떼', qty: 2, unitPrice: 4500, options: 'ICE' }], subtotal: 9000, discount: 0, total: 9000 },
      payments: [{ id: 'pay-271', method: 'card', amount: 9000, status: 'approved', paid_at: at, card_info: { kicc_terminal: { approval_no: '30871999', card_name: '시범카드' } } }],
    });
    sql(`update public.orders set receipt_snapshot = '${snapshot}' where id = '${id}'`);
    harness.printers.clear('COM1');

    await page.getByRole('link', { name: /주문내역/ }).click();
    await page.locator('[data-screen="queue"]').waitFor();
    await page.getByRole('button', { name: '📋 지난 주문' }).click();
    const dialog = page.getByRole('dialog', { name: '지난 주문 내역' });
    const row = dialog.locator('.past-order[data-order="P271"]');
    await row.waitFor({ timeout: 30_000 });
    // Last month's orders are outside the week.
    expect(await dialog.locator('.past-order[data-order="M101"]').count()).toBe(0);
    await dialog.getByLabel('지난 주문 검색').fill('p271');
    await dialog.locator('.past-count', { hasText: /^1건 \/ \d+건$/ }).waitFor();
    await harness.shot('sales-07-past-orders');

    await row.getByRole('button', { name: '영수증 출력', exact: true }).click();
    await dialog.getByText('주문 P271 영수증을 재발행했습니다.').waitFor({ timeout: 30_000 });
    const receipt = await harness.printers.take('COM1');
    expect(receipt.includes(Buffer.from('30871999'))).toBe(true);
    expect(receipt.includes(Buffer.from('9,000'))).toBe(true);
    await harness.shot('sales-08-past-reprinted');
  });
});

describe('past orders refund', () => {
  it('refunds a finished cash order from the past orders and reprints its refund receipt', async () => {
    const at = new Date(Date.now() - 3_600_000).toISOString();
    const id = sale({ at, number: 'P272', lines: [['아메리카노', 1, 4500]] });
    // The server's receipt of the sale, as the order commit stores it: a refund receipt is printed only from it.
    sql(`update public.orders set receipt_snapshot = '${JSON.stringify({
      version: 2, order_id: id, order_number: 'P272', display_number: 'P272', captured_at: at,
      pricing: { version: 1, items: [{ name: '아메리카노', qty: 1, unitPrice: 4500 }], subtotal: 4500, discount: 0, total: 4500 },
      payments: [{ id: `${id}-p`, method: 'cash', amount: 4500, status: 'approved', paid_at: at }],
    })}' where id = '${id}'`);
    const dialog = page.getByRole('dialog', { name: '지난 주문 내역' });
    await dialog.getByLabel('검색어 지우기').click();
    await dialog.getByRole('button', { name: '새로고침' }).click();
    const row = dialog.locator('.past-order[data-order="P272"]');
    await row.waitFor({ timeout: 30_000 });
    harness.printers.clear('COM1');

    await row.getByRole('button', { name: '환불', exact: true }).click();
    const reason = page.getByRole('dialog', { name: '환불 확인' });
    await reason.locator('select').selectOption('damage');
    await reason.getByRole('button', { name: '환불 확인' }).click();
    await dialog.getByText(/P272/).first().waitFor();
    await dialog.locator('.past-order[data-order="P272"]', { hasText: '환불 영수증 재출력' }).waitFor({ timeout: 60_000 });
    expect(harness.standIn.rows(`select status from public.orders where id = '${id}'`)).toEqual([{ status: 'refunded' }]);
    const refundReceipt = await harness.printers.take('COM1');
    expect(refundReceipt.includes(Buffer.from('P272'))).toBe(true);
    await harness.shot('sales-09-past-refunded');

    await dialog.locator('.past-order[data-order="P272"]').getByRole('button', { name: '환불 영수증 재출력' }).click();
    await dialog.getByText('주문 P272 환불 영수증을 재출력했습니다.').waitFor({ timeout: 30_000 });
    const reprint = await harness.printers.take('COM1');
    expect(reprint.includes(Buffer.from('P272'))).toBe(true);
    await harness.shot('sales-10-refund-reprinted');
  });
});

describe('past orders prepaid charge', () => {
  it('cancels a cash charge of the week and prints its refund receipt once, byte for byte', async () => {
    const dialog = page.getByRole('dialog', { name: '지난 주문 내역' });
    // The seed's cash charge of three days ago.
    const row = dialog.locator('.past-charge', { hasText: '한결물산' }).filter({ hasText: '현금' }).filter({ hasText: '50,000원' });
    await row.waitFor({ timeout: 30_000 });
    harness.printers.clear('COM1');
    const receipts = () => harness.shell.nativeCalls.filter((call) => call.cmd === 'print_receipt');
    const before = receipts().length;

    page.once('dialog', (confirm) => void confirm.accept());
    await row.getByRole('button', { name: '충전 취소' }).click();
    await dialog.getByText('한결물산의 충전을 취소하고 환불 영수증을 출력했습니다.').waitFor({ timeout: 60_000 });
    await row.getByRole('button', { name: '환불 영수증 재출력' }).waitFor({ timeout: 30_000 });
    await harness.shot('sales-11-past-charge-cancelled');

    const printed = receipts().slice(before);
    expect(printed).toHaveLength(1);
    expect(printed[0].args.data).toMatchObject({ receipt_kind: 'refund', payment_method: '환불 (현금)', total: 50000 });
    const paper = await harness.printers.take('COM1');
    await harness.native.call('print_receipt', { data: printed[0].args.data });
    expect(paper.toString('hex')).toBe((await harness.printers.take('COM1')).toString('hex'));
    expect(harness.standIn.rows(`select balance from public.store_prepaid_accounts where customer_number = '7001'`)).toEqual([{ balance: 30000 }]);
  });
});
