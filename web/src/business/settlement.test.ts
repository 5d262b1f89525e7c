import { describe, expect, it, vi } from 'vitest';
import {
  emptySettlement,
  readDailySettlements,
  readWindowSettlement,
  SETTLEMENT_COLUMNS,
  settlementViolations,
  sumSettlements,
  toSettlementRecord,
  type SettlementRecord,
} from './settlement';

const CREDENTIALS = { operatorToken: 'op', deviceId: 'dev', staffId: 'staff', deviceOrderToken: 'tok' };
const answering = (data: unknown, error: { message: string } | null = null) => vi.fn(async () => ({ data, error }));

/** A day row whose every column is 0 (the optional prepaid charge columns left out). */
function dayRow(date: string, change: Record<string, unknown> = {}) {
  const settlement = Object.fromEntries(Object.values(SETTLEMENT_COLUMNS).map((column) => [column, 0]));
  delete settlement.prepaid_charge_sales_card;
  return {
    sale_date: date,
    settlement: { ...settlement, ...change },
    channels: [{ channel: 'pos', order_count: '2', total_sales: 9000 }],
    window_start: `${date}T00:00:00+09:00`,
    window_end: null,
  };
}

describe('window reader', () => {
  it.each([
    [[{ net_sales: 1 }, { net_sales: 2 }], '정산 집계 응답이 비어 있습니다 (rows=2).'],
    [[], '정산 집계 응답이 비어 있습니다 (rows=0).'],
    [null, '정산 집계 응답이 비어 있습니다 (rows=0).'],
  ])('refuses an answer of %j', async (data, text) => {
    await expect(readWindowSettlement(answering(data), 's', 'a', 'b', CREDENTIALS)).rejects.toThrow(text);
  });

  it('maps the one row, rounding halves up and reading numeric texts', async () => {
    const rpc = answering([{ net_sales: 100.5, cash_sales: '2000', card_sales: 'x' }]);
    const record = await readWindowSettlement(rpc, 's', 'a', 'b', CREDENTIALS);
    expect(record).toMatchObject({ netSales: 101, cashSales: 2000, cardSales: 0, openCash: 0 });
    expect(rpc).toHaveBeenCalledWith('get_store_settlement', { p_store_id: 's', p_start: 'a', p_end: 'b', p_operator_token: 'op', p_device_id: 'dev', p_staff_id: 'staff', p_device_order_token: 'tok' });
  });

  it('fails without a client and on a call error', async () => {
    await expect(readWindowSettlement(null, 's', 'a', 'b', CREDENTIALS)).rejects.toThrow('Supabase 미초기화');
    await expect(readWindowSettlement(answering(null, { message: 'boom' }), 's', 'a', 'b', CREDENTIALS)).rejects.toThrow('정산 집계 조회 실패: boom');
  });
});

describe('daily reader', () => {
  it('reads one row per date, a missing prepaid charge column as 0', async () => {
    const days = await readDailySettlements(answering([dayRow('2025-03-01', { net_sales: 9000 }), dayRow('2025-02-28')]), 's', '2025-02-28', '2025-03-01', CREDENTIALS);
    expect(days.map((day) => day.saleDate)).toEqual(['2025-03-01', '2025-02-28']);
    expect(days[0]!.settlement).toMatchObject({ netSales: 9000, prepaidChargeSalesCard: 0 });
    expect(days[0]!.channels).toEqual([{ channel: 'pos', orderCount: 2, totalSales: 9000 }]);
  });

  const without = (column: string) => {
    const row = dayRow('2025-03-01');
    delete (row.settlement as Record<string, unknown>)[column];
    return row;
  };
  it.each([
    ['a repeated date', [dayRow('2025-03-01'), dayRow('2025-03-01')], '2025-03-02', '일별 결제수단 집계 날짜가 누락되었거나 중복되었습니다.'],
    ['a row too few', [dayRow('2025-03-01')], '2025-03-02', '일별 결제수단 집계가 요청한 날짜 수와 일치하지 않습니다.'],
    ['a missing open_cash', [without('open_cash')], '2025-03-01', '2025-03-01 정산 데이터에 open_cash 값이 없습니다.'],
    ['a settlement list', [{ ...dayRow('2025-03-01'), settlement: [] }], '2025-03-01', '2025-03-01 정산 데이터 형식이 올바르지 않습니다.'],
    ['channels not a list', [{ ...dayRow('2025-03-01'), channels: {} }], '2025-03-01', '2025-03-01 채널 데이터 형식이 올바르지 않습니다.'],
    ['a row without the time it covers', [{ ...dayRow('2025-03-01'), window_start: undefined }], '2025-03-01', '2025-03-01 정산 시간 범위 형식이 올바르지 않습니다.'],
    ['a channel without a name', [{ ...dayRow('2025-03-01'), channels: [{ channel: '', order_count: 1, total_sales: 1 }] }], '2025-03-01', '2025-03-01 채널 집계 값이 올바르지 않습니다.'],
  ])('refuses %s', async (_, data, to, text) => {
    await expect(readDailySettlements(answering(data), 's', '2025-03-01', to, CREDENTIALS)).rejects.toThrow(text);
  });

  it.each([
    ['2025-02-30', '2025-03-01'],
    ['2025-03-02', '2025-03-01'],
  ])('refuses the range %s..%s', async (from, to) => {
    await expect(readDailySettlements(answering([]), 's', from, to, CREDENTIALS)).rejects.toThrow('잘못된 매출 조회 날짜 범위입니다.');
  });
});

describe('identities', () => {
  const record = (change: Partial<SettlementRecord>) => ({ ...emptySettlement(), ...change });
  it.each([
    ['a balanced day', { netSales: 10_000, grossSales: 12_000, realDiscount: 2_000, cashSales: 4_000, cardSales: 6_000, cardVendorExpected: 6_000 }, []],
    [
      'card vendor figure off',
      { netSales: 10_000, grossSales: 12_000, realDiscount: 2_000, cardSales: 5_000, easySales: 1_000, pointAmount: 4_000, prepaidTopupCard: 500, cardVendorExpected: 6_000 },
      ['카드사 승인 예상 ≠ 매장단말 카드+간편+선불충전(카드, 취소 차감)'],
    ],
    ['net not gross minus discount, tenders short', { netSales: 10_000, grossSales: 11_000 }, ['순매출(10000) ≠ 총매출−실할인(11000)', '결제수단 합(0) ≠ 순매출(10000)']],
  ])('%s', (_, change, violations) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(settlementViolations(record(change))).toEqual(violations);
  });

  it('sums records field by field', () => {
    const sum = sumSettlements([toSettlementRecord({ cash_sales: 1, refund_count: 2 }), toSettlementRecord({ cash_sales: 3 })]);
    expect(sum).toMatchObject({ cashSales: 4, refundCount: 2, netSales: 0 });
    expect(sumSettlements([])).toEqual(emptySettlement());
  });
});
