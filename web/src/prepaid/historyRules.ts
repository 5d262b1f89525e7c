// The prepaid history's labels, exports and printed rows: kinds and methods in
// words, signed amounts, customer identifiers (masked where they leave the
// screen), the CSV and spreadsheet cells with text cells guarded against
// formulas, the receipt report rows and the A4 print page.
import { addDaysToDateKey, kstDateKey } from '../rules/kstDates';
import { csvRow } from '../salesReport/exportFile';
import type { PrepaidSummary, PrepaidTransactionRow } from './pageReader';

export const HISTORY_PAGE_SIZE = 50;
export const EXPORT_PAGE_SIZE = 500;
export const REFUND_MAP_PAGES = 4;
export const PRINTED_ROWS_MAX = 200;
export const DEFAULT_PERIOD_DAYS = 30;
export const UNNAMED = '(이름 미등록)';

const KIND_LABELS: Record<string, string> = { charge: '충전', use: '사용', manual_add: '수동 +', manual_deduct: '수동 −', refund: '환불' };
const PRINT_KIND_LABELS: Record<string, string> = { charge: '충전', use: '사용', manual_add: '수동+', manual_deduct: '수동−', refund: '환불' };
const METHOD_LABELS: Record<string, string> = { cash: '현금', card: '카드', easy: '간편결제', transfer: '계좌이체' };
const NEGATIVE_KINDS = new Set(['use', 'manual_deduct']);

export const kindLabel = (type: string) => KIND_LABELS[type] ?? type;
export const printedKindLabel = (type: string) => PRINT_KIND_LABELS[type] ?? type;
export const methodLabel = (method: string | null | undefined) => (method ? (METHOD_LABELS[method] ?? method) : '-');
export const isNegativeKind = (type: string) => NEGATIVE_KINDS.has(type);
export const signedAmount = (row: Pick<PrepaidTransactionRow, 'type' | 'amount'>) => (isNegativeKind(row.type) ? -row.amount : row.amount);

/** The default period: the last 30 days in Korea, today included. */
export function defaultPeriod(now: number = Date.now()): { startDate: string; endDate: string } {
  const endDate = kstDateKey(now);
  return { startDate: addDaysToDateKey(endDate, -(DEFAULT_PERIOD_DAYS - 1)), endDate };
}

function maskedPhone(phone: string): string {
  const digits = phone.replace(/\D/g, '');
  if (digits.length === 11) return `${digits.slice(0, 3)}-${digits.slice(3, 7)}-****`;
  if (digits.length === 10) return `${digits.slice(0, 3)}-${digits.slice(3, 6)}-****`;
  return phone;
}

/** "고객번호 <number>", else the phone (masked when asked), else "-". */
export function identifierText(row: { customer_number?: string | null; user_phone?: string | null }, mask: boolean): string {
  if (row.customer_number) return `고객번호 ${row.customer_number}`;
  if (row.user_phone) return mask ? maskedPhone(row.user_phone) : row.user_phone;
  return '-';
}

/** A text cell that a spreadsheet would read as a formula gets a leading apostrophe. */
export function guardCell(text: string): string {
  return /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
}

const KST_PARTS = new Intl.DateTimeFormat('ko-KR', {
  timeZone: 'Asia/Seoul',
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
});

/** The time in Korea, Korean style, year to second, 24-hour ("2026. 12. 17. 10:02:03"). */
export function exportTime(value: string): string {
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? value : KST_PARTS.format(ms);
}

const KST_OFFSET_MS = 9 * 3_600_000;
const kstIso = (value: string | number) => new Date((typeof value === 'number' ? value : Date.parse(value)) + KST_OFFSET_MS).toISOString();

/** "MM-DD HH:mm" in Korea. */
export const printedRowTime = (value: string) => (Number.isNaN(Date.parse(value)) ? value : kstIso(value).slice(5, 16).replace('T', ' '));
/** "HH:mm" in Korea. */
export const printedClock = (now: number) => kstIso(now).slice(11, 16);

export const EXPORT_HEADS = ['거래일시(KST)', '고객명', '고객 식별번호', '구분', '결제수단', '금액', '거래 후 잔액', '사유', '관련 주문 ID'];
export const EXCEL_COLUMN_WIDTHS = [20, 18, 16, 12, 12, 14, 16, 28, 38];

export type ExportCell = string | number;

/** One row's export cells; text cells guarded. */
export function exportCells(row: PrepaidTransactionRow): ExportCell[] {
  return [
    guardCell(exportTime(row.created_at)),
    guardCell(row.user_name || UNNAMED),
    guardCell(identifierText(row, false)),
    guardCell(kindLabel(row.type)),
    guardCell(methodLabel(row.payment_method)),
    signedAmount(row),
    row.balance_after,
    guardCell(row.reason || '-'),
    guardCell(row.related_order_id ?? ''),
  ];
}

export interface MemberChoice {
  user_id: string;
  user_name: string | null;
  user_phone: string | null;
  customer_number: string | null;
  customer_memo: string | null;
  balance: number;
  transaction_count: number;
}

/** The customer line of exports: the chosen member with the masked identifier, else "전체 고객". */
export function exportCustomerLabel(member: MemberChoice | null): string {
  return member ? `${member.user_name || UNNAMED} ${identifierText(member, true)}` : '전체 고객';
}

export const exportFileName = (startDate: string, endDate: string) =>
  `prepaid_history_${startDate.replace(/-/g, '')}_${endDate.replace(/-/g, '')}`;

/** The CSV text: title, period, customer, a blank line, heads and rows, joined by CR LF. */
export function historyCsv(rows: readonly PrepaidTransactionRow[], startDate: string, endDate: string, label: string): string {
  const lines: ExportCell[][] = [
    ['매장 선결제 거래 내역'],
    ['조회 기간', `${startDate} ~ ${endDate}`],
    ['고객', guardCell(label)],
    [],
    EXPORT_HEADS,
    ...rows.map(exportCells),
  ];
  return lines.map(csvRow).join('\r\n');
}

/** The sheet's rows: title, period with "(KST)", customer, a blank row, heads and rows. */
export function historySheetRows(rows: readonly PrepaidTransactionRow[], startDate: string, endDate: string, label: string): ExportCell[][] {
  return [['매장 선결제 거래 내역'], ['조회 기간', `${startDate} ~ ${endDate} (KST)`], ['고객', label], [], EXPORT_HEADS, ...rows.map(exportCells)];
}

/** The report rows of the receipt printer: the first 200 rows. */
export function printedReportRows(rows: readonly PrepaidTransactionRow[]) {
  return rows.slice(0, PRINTED_ROWS_MAX).map((row) => ({
    datetime: printedRowTime(row.created_at),
    type_label: printedKindLabel(row.type),
    amount: signedAmount(row),
    balance_after: row.balance_after,
    user_name: row.user_name || UNNAMED,
    user_phone: identifierText(row, true),
    reason: row.reason ?? '',
  }));
}

export interface HistoryReportInput {
  storeName: string;
  startDate: string;
  endDate: string;
  customerLabel: string;
  singleCustomer: boolean;
  now: number;
  cashier: string | null;
  rows: readonly PrepaidTransactionRow[];
  summary: PrepaidSummary;
}

/** The record `print_prepaid_history` prints. */
export function historyReport(input: HistoryReportInput): Record<string, unknown> {
  return {
    ...(input.storeName ? { store_name: input.storeName } : {}),
    start_date: input.startDate,
    end_date: input.endDate,
    customer_label: input.customerLabel,
    single_customer: input.singleCustomer,
    printed_at: printedClock(input.now),
    ...(input.cashier ? { cashier: input.cashier } : {}),
    total_count: input.rows.length,
    rows: printedReportRows(input.rows),
    summary: {
      charge: input.summary.charge,
      use_amount: input.summary.use,
      manual_add: input.summary.manualAdd,
      manual_deduct: input.summary.manualDeduct,
      refund: input.summary.refund,
    },
  };
}

/** The message after printing on the receipt printer. */
export function printedMessage(count: number, answer: string): string {
  return count > PRINTED_ROWS_MAX
    ? `${PRINTED_ROWS_MAX}건 영수증 출력(전체 ${count}건 — 초과분은 Excel/CSV). ${answer}`
    : `${count}건 영수증 출력 완료. ${answer}`;
}

const escapeHtml = (text: string) =>
  text.replace(/[&<>"']/g, (char) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[char] ?? char);

/** The A4 landscape print page of the rows (outside the desktop shell). */
export function historyPrintPage(rows: readonly PrepaidTransactionRow[], startDate: string, endDate: string, label: string): string {
  const right = new Set([5, 6]);
  const head = EXPORT_HEADS.map((text) => `<th>${escapeHtml(text)}</th>`).join('');
  const body = rows
    .map((row) => `<tr>${exportCells(row).map((cell, index) => `<td${right.has(index) ? ' class="num"' : ''}>${escapeHtml(String(cell))}</td>`).join('')}</tr>`)
    .join('');
  return `<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>매장 선결제 거래 내역</title><style>@page{size:A4 landscape;margin:10mm}body{font-family:sans-serif;font-size:11px}table{border-collapse:collapse;width:100%}th,td{border:1px solid #999;padding:3px}.num{text-align:right}</style></head><body><h1>매장 선결제 거래 내역</h1><p>조회 기간: ${escapeHtml(startDate)} ~ ${escapeHtml(endDate)} (KST)</p><p>고객: ${escapeHtml(label)} · 총 ${rows.length}건</p><table><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table></body></html>`;
}
