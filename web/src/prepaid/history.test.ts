import { describe, expect, it, vi } from 'vitest';
import type { MemberCallDeps } from '../customers/customerCalls';
import { readAllHistoryRows, readRefundMap, searchPrepaidMembers } from './historyCalls';
import {
  defaultPeriod,
  exportCells,
  exportCustomerLabel,
  guardCell,
  historyCsv,
  historyPrintPage,
  historyReport,
  historySheetRows,
  identifierText,
  printedMessage,
} from './historyRules';
import { readLenientPrepaidPage, ZERO_SUMMARY, type PrepaidTransactionRow } from './pageReader';

const row = (extra: Partial<PrepaidTransactionRow> = {}): PrepaidTransactionRow => ({
  id: 'r-1',
  created_at: '2026-12-16T15:30:05Z',
  type: 'charge',
  amount: 30_000,
  balance_after: 80_000,
  payment_method: 'card',
  reason: null,
  user_name: '한결물산',
  user_phone: null,
  customer_number: '7001',
  approval_no: '71000001',
  related_order_id: null,
  reverses_transaction_id: null,
  ...extra,
});

function depsAnswering(answer: (args: Record<string, unknown>) => unknown) {
  const calls: Array<Record<string, unknown>> = [];
  const deps: MemberCallDeps = {
    rpc: async (_name, args) => {
      calls.push(args);
      return { data: answer(args), error: null };
    },
    storeId: 's',
    deviceOrderToken: 'd',
    deviceId: 'dev',
    staffId: 'st',
    runWithOperatorReauth: (action) => action('op'),
  };
  return { deps, calls };
}

describe('history rules', () => {
  it.each([
    ['2026-12-16T14:59:59Z', { startDate: '2026-11-17', endDate: '2026-12-16' }],
    ['2026-12-16T15:00:00Z', { startDate: '2026-11-18', endDate: '2026-12-17' }],
  ])('takes the last 30 Korean days at %s', (now, period) => expect(defaultPeriod(Date.parse(now))).toEqual(period));

  it.each([
    ['=SUM(A1)', "'=SUM(A1)"],
    ['+1', "'+1"],
    ['-1', "'-1"],
    ['@x', "'@x"],
    ['\tx', "'\tx"],
    ['\rx', "'\rx"],
    ['보통 사유', '보통 사유'],
  ])('guards %j', (text, guarded) => expect(guardCell(text)).toBe(guarded));

  it.each([
    [{ customer_number: '7001', user_phone: '01012345678' }, true, '고객번호 7001'],
    [{ customer_number: null, user_phone: '01012345678' }, true, '010-1234-****'],
    [{ customer_number: null, user_phone: '0212345678' }, true, '021-234-****'],
    [{ customer_number: null, user_phone: '01012345678' }, false, '01012345678'],
    [{ customer_number: null, user_phone: null }, true, '-'],
  ])('identifier of %j (masked %s)', (value, mask, text) => expect(identifierText(value, mask)).toBe(text));

  it('writes the export cells in Korea time with signed amounts and guarded texts', () => {
    expect(exportCells(row({ type: 'use', amount: 4_500, balance_after: 75_500, reason: '=HYPERLINK("x")', related_order_id: 'o-1' }))).toEqual([
      '2026. 12. 17. 00:30:05',
      '한결물산',
      '고객번호 7001',
      '사용',
      '카드',
      -4_500,
      75_500,
      `'=HYPERLINK("x")`,
      'o-1',
    ]);
  });

  it('writes the CSV without "(KST)" in its period and the sheet with it', () => {
    const csv = historyCsv([row({ reason: 'a,"b"' })], '2026-12-01', '2026-12-17', '-악성');
    expect(csv.split('\r\n')).toEqual([
      '매장 선결제 거래 내역',
      '조회 기간,2026-12-01 ~ 2026-12-17',
      "고객,'-악성",
      '',
      '거래일시(KST),고객명,고객 식별번호,구분,결제수단,금액,거래 후 잔액,사유,관련 주문 ID',
      '2026. 12. 17. 00:30:05,한결물산,고객번호 7001,충전,카드,30000,80000,"a,""b""",',
    ]);
    expect(historySheetRows([], '2026-12-01', '2026-12-17', '전체 고객').slice(0, 3)).toEqual([
      ['매장 선결제 거래 내역'],
      ['조회 기간', '2026-12-01 ~ 2026-12-17 (KST)'],
      ['고객', '전체 고객'],
    ]);
  });

  it('escapes every text of the A4 print page', () => {
    const html = historyPrintPage([row({ user_name: '<b>"A&B"</b>', reason: "it's" })], '2026-12-01', '2026-12-17', '전체 고객');
    expect(html).toContain('&lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;');
    expect(html).toContain('it&#39;s');
    expect(html).not.toContain('<b>');
    expect(html).toContain('조회 기간: 2026-12-01 ~ 2026-12-17 (KST)');
    expect(html).toContain('고객: 전체 고객 · 총 1건');
    expect(html).toContain('size:A4 landscape;margin:10mm');
  });

  it('prints the first 200 of 250 rows with the note about the exports', () => {
    const rows = Array.from({ length: 250 }, (_, index) => row({ id: `r-${index}`, user_name: null, customer_number: null, user_phone: '01012345678' }));
    const report = historyReport({
      storeName: '',
      startDate: '2026-12-01',
      endDate: '2026-12-17',
      customerLabel: exportCustomerLabel(null),
      singleCustomer: false,
      now: Date.parse('2026-12-17T01:02:00Z'),
      cashier: '이서연',
      rows,
      summary: { ...ZERO_SUMMARY, charge: 7_500_000 },
    });
    expect(report).toMatchObject({ printed_at: '10:02', total_count: 250, customer_label: '전체 고객', summary: { charge: 7_500_000, use_amount: 0 } });
    expect(report).not.toHaveProperty('store_name');
    expect((report.rows as unknown[]).length).toBe(200);
    expect((report.rows as unknown[])[0]).toEqual({
      datetime: '12-17 00:30', type_label: '충전', amount: 30_000, balance_after: 80_000, user_name: '(이름 미등록)', user_phone: '010-1234-****', reason: '',
    });
    expect(printedMessage(250, '인쇄 완료')).toBe('200건 영수증 출력(전체 250건 — 초과분은 Excel/CSV). 인쇄 완료');
  });
});

describe('history reads', () => {
  it('reads the older list form with computed totals', () => {
    const page = readLenientPrepaidPage([row(), row({ id: 'r-2', type: 'use', amount: 1_000 })], 2, 50);
    expect(page).toMatchObject({ total: 52, hasMore: true, summary: { charge: 30_000, use: 1_000 } });
  });

  it('reads every row for an export: 250 rows in pages of 500', async () => {
    const rows = Array.from({ length: 250 }, (_, index) => row({ id: `r-${index}` }));
    const { deps, calls } = depsAnswering(({ p_offset }) => ({ success: true, rows: p_offset === 0 ? rows : [], total_count: 250, has_more: false }));
    expect(await readAllHistoryRows(deps, { startDate: '2026-12-01', endDate: '2026-12-17', userId: 'u' })).toHaveLength(250);
    expect(calls).toEqual([
      expect.objectContaining({ p_start: '2026-12-01T00:00:00+09:00', p_end: '2026-12-18T00:00:00+09:00', p_limit: 500, p_offset: 0, p_user_id: 'u' }),
    ]);
  });

  it('stops finding refunds when the server answers the same page again', async () => {
    const page = Array.from({ length: 500 }, (_, index) => row({ id: `x-${index}`, type: 'use' }));
    const { deps, calls } = depsAnswering(() => page);
    const map = await readRefundMap(deps, [row()], null, Date.parse('2026-12-17T03:00:00Z'));
    expect(map.size).toBe(0);
    expect(calls).toHaveLength(2);
  });

  it('maps a charge to the refund that reverses it', async () => {
    const refund = row({ id: 'rf', type: 'refund', reverses_transaction_id: 'r-1' });
    const { deps } = depsAnswering(() => ({ success: true, rows: [refund], total_count: 1, has_more: false }));
    expect((await readRefundMap(deps, [row()], null)).get('r-1')).toBe(refund);
  });

  it.each([
    ['12a', null, '휴대폰 뒤 4자리 또는 고객번호를 입력해 주세요.'],
    ['1234567', { success: true, members: [] }, '일치하는 선결제 고객이 없습니다.'],
    ['1234', { success: false, error: 'INVALID_LAST4' }, '휴대폰 뒤 4자리 또는 고객번호를 입력해 주세요.'],
  ])('searches %j', async (digits, answer, message) => {
    const { deps } = depsAnswering(() => answer);
    expect(await searchPrepaidMembers(deps, digits)).toEqual({ ok: false, message });
  });

  it('accepts a seven-digit customer number', async () => {
    const member = { user_id: 'u', user_name: 'A', user_phone: null, customer_number: '1234567', customer_memo: '', balance: 0, transaction_count: 0 };
    const answer = vi.fn(() => ({ success: true, members: [member] }));
    const { deps, calls } = depsAnswering(answer);
    expect(await searchPrepaidMembers(deps, '1234567')).toEqual({ ok: true, members: [member] });
    expect(calls[0]).toMatchObject({ p_phone_last4: '1234567', p_limit: 20 });
  });
});
